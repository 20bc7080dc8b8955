// The SCAN button and its guard timer.
#include "tfmain.h"

void TFMain::connectScanHandlers()
{
    connect(Scan_BitBtn, &QPushButton::clicked, this, guarded([this] { Scan_BitBtnClick(); }));
    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
}

bool TFMain::ScanForDevice()
{
    return scanForDevice(QString());
}

bool TFMain::scanForDevice(const QString &preferredSerial)
{
    // A port close inside the scan dispatches queued events, a SCAN click among them.
    if (m_scanning)
        return false;
    m_scanning = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_scanning};
    // The ports tried on the way do not show; where the scan leaves the port does.
    const auto follow = qScopeGuard([this] { RefreshConnectedLabel(); });
    m_reconnectTimer->stop();
    m_sendHold.clear();
    const LongWork progress(this, 255, QStringLiteral("Scanning ..."));
    ScanContext ctx = scanContext();
    ctx.preferredSerial = preferredSerial;
    ctx.progress = [this](const QString &portName, int number) {
        showWorkProgress(number, QStringLiteral("Scanning ") + portName);
    };
    return ::ScanForDevice(ctx);
}

void TFMain::Scan_BitBtnClick()
{
    if (Timer1->isActive() || m_scanning)
        return;
    Timer1->start();
    setFontColor(Scan_BitBtn, kRed);
    Memo->clear();
    Memo->repaint();
    Status_Memo->clear();
    Status_Memo->repaint();
    ScanForDevice();
}

void TFMain::Timer1Timer()
{
    Timer1->stop();
    setFontColor(Scan_BitBtn, kGreen);
}
