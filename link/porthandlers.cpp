// The program's side of the serial port: the Open COM / Close_COM buttons, the port's events,
// and the short reply read after a console write.
#include "portkinds.h"
#include "portrecord.h"
#include "textutil.h"
#include "tfmain.h"
#include "waits.h"

void TFMain::connectPortHandlers()
{
    connect(Open_COM_Button, &QPushButton::clicked, this,
            guarded([this] { Open_COM_ButtonClick(); }));
    connect(Close_COM_Button, &QPushButton::clicked, this,
            guarded([this] { Close_COM_ButtonClick(); }));
    // Input is taken once a frame, not once a read: a printing instrument then costs one read,
    // one "ReadCount" line and one layout per displayed frame, however its bytes trickle in.
    m_rxFrame = new QTimer(this);
    m_rxFrame->setSingleShot(true);
    m_rxFrame->setInterval(waits::kReceiveFrame);
    connect(m_rxFrame, &QTimer::timeout, this, guarded([this] {
                // Long work reads its own replies; on Windows its paint passes run timers too,
                // and this one must not take a reply from the work that waits for it. The work's
                // end starts the frame again.
                if (m_longWork == 0) {
                    SerialRxData();
                    m_rxFrameEnded.start();
                    m_rxFrame->setInterval(m_rxReadLines > Memo->visibleLineCount()
                                               ? waits::kBusyReceiveFrame
                                               : waits::kReceiveFrame);
                }
            }));
    connect(Serial, &SerialComponent::rxData, this, [this] {
        if (!m_rxFrame->isActive()) {
            // Input after a pause is no stream: it shows at once again.
            if (!m_rxFrameEnded.isValid() || m_rxFrameEnded.elapsed() > waits::kBusyReceiveFrame)
                m_rxFrame->setInterval(waits::kReceiveFrame);
            m_rxFrame->start();
        }
    });
    connect(Serial, &SerialComponent::closing, this, guarded([this] {
                if (m_rxFrame->isActive()) {
                    m_rxFrame->stop();
                    SerialRxData();
                }
            }));
    connect(Serial, &SerialComponent::status, this, &TFMain::SerialStatus);
    connect(Serial, &SerialComponent::status, this, [this](int reason, const QString &) {
        if (reason == HR_SerialClose)
            endPaste(QStringLiteral("the port closed"));
        if (reason == HR_Connect || reason == HR_SerialClose)
            followPort(reason == HR_Connect);
    });
    connect(Serial, &SerialComponent::deviceLost, this, &TFMain::onDeviceLost);
    connect(Serial, &SerialComponent::modeChanged, this,
            [this](InstrumentMode mode) { showModeInHeadline(mode); });
    Serial->setUnaskedReceiver([this](const QByteArray &bytes) { showReceived(bytes); });
    // A stat of one path four times a second: the wait for a replug costs next to nothing.
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setInterval(waits::kReconnectPoll);
    connect(m_reconnectTimer, &QTimer::timeout, this, guarded([this] { reconnectTick(); }));
    connect(Serial, &SerialComponent::writeIncomplete, this, [this](qint64 sent, qint64 asked) {
        LogLine(QStringLiteral("Write incomplete: %1 of %2 bytes sent.").arg(sent).arg(asked));
    });
}

namespace {
QString headline(const QString &sn, const QString &state, const QString &port)
{
    return QStringLiteral("VRT52000 [") + sn + QStringLiteral("] ") + state +
           QStringLiteral(" on ") + port + QLatin1Char('.');
}
} // namespace

QString TFMain::headlinePort() const
{
    return m_session.FoundPortName.isEmpty() ? Serial->Device : m_session.FoundPortName.text();
}

QString TFMain::headlineSerial() const
{
    if (!m_session.InstrumentSerialNumber.isEmpty())
        return m_session.InstrumentSerialNumber.text();
    try {
        return recordedSerialNumber();
    } catch (const HandlerError &) {
        return QString();
    }
}

void TFMain::showModeInHeadline(InstrumentMode mode)
{
    // CONNECTED promises the command loop: in MicroPython the window's commands are held back.
    if (m_scanning || m_probing || m_closing || !Serial->Active())
        return;
    static const QString connected = QStringLiteral("] CONNECTED on ");
    static const QString inMicroPython = QStringLiteral("] IN MICROPYTHON on ");
    QString caption = Status_Label->text();
    const bool micropython = mode == InstrumentMode::Prompt || mode == InstrumentMode::RawRepl ||
                             mode == InstrumentMode::Running;
    if (micropython && caption.contains(connected))
        setStatusCaption(caption.replace(connected, inMicroPython), kAmber);
    else if (mode == InstrumentMode::CommandLoop && caption.contains(inMicroPython))
        setStatusCaption(caption.replace(inMicroPython, connected), kTeal);
}

void TFMain::followPort(bool open)
{
    // The scan and the reconnect watch try ports on their way and say themselves where they
    // ended; on closing, nobody is left to read the window.
    if (m_scanning || m_probing || m_closing)
        return;
    // Told by the port's own report: it comes while the open is still under way.
    Connected_Label->setVisible(!open);
    setStatusCaption(headline(headlineSerial(),
                              open ? QStringLiteral("CONNECTED") : QStringLiteral("CLOSED"),
                              headlinePort()),
                     open ? kTeal : kAmber);
}

void TFMain::Open_COM_ButtonClick()
{
    // The operator opens the port on purpose: whoever is there now is his choice. Where
    // another instrument held commands back, any instrument's command loop counts (its model
    // answers) until the next scan. After a loss the device that is back is asked who it is
    // first, as the replug watch would; until then commands stay held.
    const bool afterLoss = m_reconnectTimer->isActive();
    if (!afterLoss) {
        if (!m_session.sendHold.isEmpty())
            m_session.wantedSerial = QString();
        m_session.sendHold.clear();
    }
    const QString recorded = LoadPortRecord();
    if (recorded.isEmpty()) {
        LogLine(QStringLiteral(
            "Missing vrt520_com_sn.lumivane. Must Re-Scan or push RESET button on box."));
    } else {
        Serial->Device = recorded;
        if (Serial->Active()) {
            LogLine(QStringLiteral("Already Opened on ") + Serial->Device + QLatin1Char('.'));
        } else {
            try {
                Serial->open();
                LogLine(QStringLiteral("Opened ") + Serial->Device +
                        QStringLiteral(" successfully."));
                if (afterLoss) {
                    m_reconnectTimer->stop();
                    m_probing = true;
                    const auto probed = qScopeGuard([this] { m_probing = false; });
                    identifyReturned(true);
                    return;
                }
            } catch (const HandlerError &e) {
                LogLine(e.kind() + QStringLiteral(" : ") + e.message());
                LogLine(QStringLiteral("Get_COM_Port = ") + recorded);
                setStatusCaption(
                    headline(headlineSerial(), QStringLiteral("NOT OPENED"), headlinePort()), kRed);
                RefreshConnectedLabel();
            }
        }
    }
    ReadReply();
}

void TFMain::onDeviceLost(const QString &path)
{
    // What the device sent before it went ends its line: a device that comes back starts
    // its own, and half a character or an awaited echo of the old one means nothing to it.
    if (!m_rxBacklog.isEmpty()) {
        showPiece(m_rxBacklog);
        m_rxBacklog.clear();
    }
    Memo->appendReceived(QStringLiteral("\n"));
    m_rx = console::ReceivedText();
    endPaste(QStringLiteral("the device went away"));
    Status_Memo->addLine(QStringLiteral("Port = ") + path + QStringLiteral(" lost"));
    const QString port = headlinePort();
    setStatusCaption(headline(headlineSerial(), QStringLiteral("LOST"), port), kRed);
    RefreshConnectedLabel();
    m_lostDevice = Serial->Device;
    m_lostPath = path;
    m_reconnectAsks = 0;
    m_session.sendHold = QStringLiteral("VRT52000 [%1] on %2 is lost; waiting for it to come back")
                             .arg(m_session.InstrumentSerialNumber.text(), port);
    // A recorded stable name follows the instrument wherever it comes back; the ttyACM number
    // it had may by then belong to another device.
    try {
        const QString recorded = LoadPortRecord();
        if (portKindOf(recorded).followsDevice(recorded)) {
            m_lostDevice = recorded;
            m_lostPath = recorded;
        }
    } catch (const HandlerError &) {
    }
    m_reconnectTimer->start();
}

void TFMain::reconnectTick()
{
    // Someone opened a port meanwhile (Open COM, a command, a scan): that one counts.
    if (Serial->Active() || m_scanning) {
        m_reconnectTimer->stop();
        return;
    }
    // The same name again: the port folder's entry or the stable USB name point to the
    // device once it is back; a server sharing the port takes a connection again.
    if (!Serial->portMayBeBack(m_lostPath))
        return;
    // Whether the device that is back is the instrument is known only at the end.
    m_probing = true;
    const auto probed = qScopeGuard([this] { m_probing = false; });
    Serial->Device = m_lostDevice;
    try {
        Serial->open();
    } catch (const HandlerError &) {
        return; // not ready yet (udev may still be setting it up): the next tick tries again
    }
    if (identifyReturned(false))
        m_reconnectTimer->stop();
}

bool TFMain::identifyReturned(bool operatorOpened)
{
    const QString port = headlinePort();
    // Under a COM name with no stable path another instrument may have come in its place:
    // ask it who it is, as the scan does, before anything else goes to it.
    QString expected = m_session.InstrumentSerialNumber.text();
    if (expected.isEmpty()) {
        try {
            expected = recordedSerialNumber();
        } catch (const HandlerError &) {
        }
    }
    Serial->writeText(QByteArrayLiteral("get_sn\n"));
    sleepMs(waits::kQuery);
    QByteArray reply = Serial->Active() ? Serial->readData() : QByteArray();
    if (reply.isEmpty() && Serial->Active()) {
        sleepMs(waits::kReply);
        reply = Serial->readData();
    }
    // Only an answer alone on its line counts: lines that a program prints, or the editor's
    // echo of the question at MicroPython's prompt, are no serial number.
    const QByteArray text = Strip(reply);
    const bool alone = reply.contains('\n') && !text.isEmpty() && !text.contains('\n');
    const QString sn = alone ? recordSerialNumber(QString::fromLatin1(reply)) : QString();
    if (sn.isEmpty()) {
        // A device just plugged in may still be starting its interpreter: a few more tries.
        // Opened by the operator, it is asked again by the watch, which goes on from here.
        Serial->close();
        if (operatorOpened) {
            m_reconnectAsks = 0;
            m_reconnectTimer->start();
        } else if (++m_reconnectAsks < kReconnectAsks) {
            return false;
        }
        m_session.sendHold = QStringLiteral("the device on %1 does not answer get_sn").arg(port);
        Status_Memo->addLine(QStringLiteral("Port = ") + m_lostPath +
                             QStringLiteral(" back, but it does not answer get_sn"));
        setStatusCaption(QStringLiteral("A device on %1 does not answer as VRT52000 [%2]: "
                                        "not connected.")
                             .arg(port, expected),
                         kRed);
        RefreshConnectedLabel();
        return true;
    }
    if (!expected.isEmpty() && sn != expected) {
        Status_Memo->addLine(QStringLiteral("Port = ") + m_lostPath +
                             QStringLiteral(" back with another instrument: ") + sn);
        if (operatorOpened) {
            // Opened on purpose: whoever is there is the operator's choice, said plainly.
            m_session.sendHold.clear();
            m_session.wantedSerial = sn;
            Serial->commandLoopAnswered();
            LogLine(QStringLiteral("VRT52000 [%1] answers on %2, not VRT52000 [%3]: commands go "
                                   "to it.")
                        .arg(sn, port, expected));
            setStatusCaption(headline(sn, QStringLiteral("CONNECTED"), port), kTeal);
            RefreshConnectedLabel();
            return true;
        }
        Serial->close();
        m_session.sendHold =
            QStringLiteral("VRT52000 [%1] is on %2, not VRT52000 [%3]; scan or open "
                           "the port to use it")
                .arg(sn, port, expected);
        setStatusCaption(QStringLiteral("VRT52000 [%1] is on %2, not [%3]: not connected.")
                             .arg(sn, port, expected),
                         kRed);
        RefreshConnectedLabel();
        return true;
    }
    m_session.sendHold.clear();
    Serial->commandLoopAnswered();
    Status_Memo->addLine(QStringLiteral("Port = ") + Serial->devicePath() +
                         QStringLiteral(" reconnected"));
    setStatusCaption(headline(m_session.InstrumentSerialNumber, QStringLiteral("CONNECTED"), port),
                     kTeal);
    RefreshConnectedLabel();
    return true;
}

void TFMain::Close_COM_ButtonClick()
{
    // The operator closes it: no reopening behind his back.
    const bool waitingForReplug = m_reconnectTimer->isActive();
    m_reconnectTimer->stop();
    Serial->Device = m_session.FoundPortName;
    if (Serial->Active()) {
        Serial->close();
    } else {
        LogLine(Serial->Device + QStringLiteral(" already closed."));
        // A lost instrument is no longer waited for: it stays closed when it comes back.
        if (waitingForReplug)
            followPort(false);
    }
}

namespace {
// An instrument that floods the console must not hold the window: what arrived is shown in
// pieces of at most this size, one piece per pass of the event loop, and no more is read while
// this much is still waiting to be shown (the port then holds the rest).
constexpr qsizetype kRxPiece = 16 * 1024;
constexpr qsizetype kRxBacklogMax = 256 * 1024;
} // namespace

void TFMain::SerialRxData()
{
    if (!Serial->Active())
        return;
    m_rxReadLines = 0;
    if (m_rxBacklog.size() < kRxBacklogMax) {
        const QByteArray bytes = Serial->readData();
        m_rxReadLines = bytes.count('\n');
        m_rxBacklog += bytes;
    }
    showBacklogPiece();
}

void TFMain::showBacklogPiece()
{
    qsizetype cut = m_rxBacklog.size();
    if (cut > kRxPiece) {
        cut = m_rxBacklog.lastIndexOf('\n', kRxPiece - 1) + 1;
        if (cut <= 0)
            cut = kRxPiece;
    }
    showPiece(m_rxBacklog.left(cut));
    m_rxBacklog.remove(0, cut);
    if (!m_rxBacklog.isEmpty() && !m_rxPassQueued) {
        m_rxPassQueued = true;
        QTimer::singleShot(0, this, guarded([this] {
                               m_rxPassQueued = false;
                               if (Serial->Active())
                                   SerialRxData();
                               else if (!m_rxBacklog.isEmpty())
                                   showBacklogPiece();
                           }));
    }
}

void TFMain::showWaitingOutput()
{
    while (!m_rxBacklog.isEmpty())
        showBacklogPiece();
}

void TFMain::showReceived(const QByteArray &bytes)
{
    // What still waits to be shown arrived first: the new bytes go after it.
    if (!m_rxBacklog.isEmpty()) {
        m_rxBacklog += bytes;
        showBacklogPiece();
        return;
    }
    showPiece(bytes);
}

void TFMain::showPiece(const QByteArray &bytes)
{
    // MicroPython's output as printed (a traceback's indent, a blank-padded table); the command
    // loop's replies trimmed, as they always were.
    const InstrumentMode mode = Serial->mode();
    const bool micropython = mode == InstrumentMode::Prompt || mode == InstrumentMode::RawRepl ||
                             mode == InstrumentMode::Running;
    m_rx.setKeepBlanks(micropython);
    Memo->setKeepBlanks(micropython);
    Memo->appendReceived(m_rx.feed(bytes));
}

void TFMain::SerialStatus(int reason, const QString &value)
{
    switch (reason) {
    case HR_SerialClose:
        Status_Memo->addLine(QStringLiteral("Port = ") + value + QStringLiteral(" closed"));
        break;
    case HR_Connect:
        Status_Memo->addLine(QStringLiteral("Port = ") + value + QStringLiteral(" connected"));
        break;
    case HR_ReadCount:
        Status_Memo->addLine(QStringLiteral("ReadCount = ") + value);
        break;
    case HR_WriteCount:
        Status_Memo->addLine(QStringLiteral("WriteCount = ") + value);
        break;
    case HR_Wait:
        Status_Memo->addLine(QStringLiteral("Wait = ") + value);
        break;
    default:
        break;
    }
}

void TFMain::ReadReply()
{
    if (!Serial->Active())
        return;
    for (int attempt = 0; attempt <= 11; ++attempt) {
        if (attempt > 0)
            sleepMs(waits::kQuery);
        const QByteArray bytes = Serial->readData();
        // Blank pieces still count: a line end in one ends the line shown before it.
        showReceived(bytes);
        if (!Strip(bytes).isEmpty())
            return;
    }
}

bool TFMain::RefreshConnectedLabel()
{
    const bool open = Serial->Active();
    Connected_Label->setVisible(!open);
    return open;
}
