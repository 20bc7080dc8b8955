// The SCAN button and its guard timer.
#include "tfmain.h"

void TFMain::connectScanHandlers()
{
    connect(Scan_BitBtn, &QPushButton::clicked, this, guarded([this] { Scan_BitBtnClick(); }));
    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
}

bool TFMain::scanFromWindow()
{
    return scanPreferring(QString());
}

bool TFMain::scanPreferring(const QString &preferredSerial)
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
    m_session.sendHold.clear();
    // The instrument the scan finds is the one its serial number names from now on.
    m_session.wantedSerial.reset();
    const LongWork progress(this, 255, QStringLiteral("Scanning ..."));
    ScanContext ctx = scanContext();
    ctx.preferredSerial = preferredSerial;
    ctx.progress = [this](const QString &portName, int number) {
        showWorkProgress(number, QStringLiteral("Scanning ") + portName);
    };
    m_promptPorts.clear();
    const bool found = ScanForDevice(ctx);
    m_promptPorts = ctx.atPrompt;
    return found;
}

void TFMain::showFoundAtPrompt()
{
    if (m_promptPorts.isEmpty())
        return;
    const QString port = m_promptPorts.first();
    LogLine(QStringLiteral("The instrument on %1 is at its MicroPython prompt, not its command "
                           "loop: the scan's query was taken back and nothing else sent. "
                           "Soft_Boot on the REPL view returns it to its command loop; SCAN then "
                           "finds it.")
                .arg(port));
    // Left open, so that Soft_Boot and the console reach it.
    Serial->Device = port;
    try {
        Serial->open();
    } catch (const HandlerError &) {
    }
    RefreshConnectedLabel();
    setStatusCaption(QStringLiteral("MicroPython's prompt on %1: Soft_Boot, then SCAN.").arg(port),
                     kRed);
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
    scanFromWindow();
}

void TFMain::Timer1Timer()
{
    Timer1->stop();
    setFontColor(Scan_BitBtn, kGreen);
}
