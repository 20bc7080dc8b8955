#include "tfmain.h"

#include "consoletext.h"
#include "modeprobe.h"
#include "portrecord.h"
#include "viewsettings.h"
#include "waits.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>

namespace {
// Each line the text areas hold costs its layout as well as its text, about 1 kB: ten thousand
// lines keep a day of a printing instrument to a few megabytes. The setting
// console/scrollbackLines changes it (at least 100).
constexpr int kMemoScrollback = 10000;

int scrollbackLines()
{
    bool ok = false;
    const int lines =
        viewsettings::value(QStringLiteral("console/scrollbackLines"), kMemoScrollback).toInt(&ok);
    return ok ? qMax(100, lines) : kMemoScrollback;
}
} // namespace

QString OpenDialog::execute(QWidget *parent)
{
    if (chooser)
        return chooser(parent, initialDir, filter);
    // "*.txt|*.txt" is "description|pattern"; Qt writes it "description (pattern)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    const QString qtFilter =
        parts.size() == 2 ? parts.at(0) + QStringLiteral(" (") + parts.at(1) + QLatin1Char(')')
                          : filter;
    return QFileDialog::getOpenFileName(parent, title, initialDir, qtFilter);
}

void setFontColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::WindowText, color);
        p.setColor(group, QPalette::ButtonText, color);
        p.setColor(group, QPalette::Text, color);
    }
    widget->setPalette(p);
}

QColor fontColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::Active, widget->foregroundRole());
}

TFMain::TFMain(QWidget *parent)
    : QWidget(parent), Serial(new SerialComponent(this)), Timer1(new QTimer(this)),
      m_session(*Serial)
{
    m_session.log = [this](const QString &t) { LogLine(t); };
    m_session.sleep = [this](int ms) { sleepMs(ms); };
    setupUi(this);
    setFixedSize(800, 600);
    // A form file cannot keep a carriage return in a text.
    BClearMemo->setToolTip(
        QStringLiteral("Clear the Memo below : \r\nin the memo , you see what is "
                       "received\r\nfrom the opened serial port"));
    // The shipped fixed-pitch font is wider than the one the layout was drawn for: at 10 pixels
    // the longest settings text ("D=7, N=322, F=1107, M=2095") and the check box keep their
    // places whole.
    for (QWidget *tight :
         {static_cast<QWidget *>(Synth_Values_Label), static_cast<QWidget *>(Active_CheckBox)}) {
        QFont f = tight->font();
        f.setPixelSize(10);
        tight->setFont(f);
    }
    Timer1->setInterval(waits::kScanClickGuard);
    Timer1->setSingleShot(false);
    Memo->setHoldsEmptyLine(true);
    const int scrollback = scrollbackLines();
    for (MemoEdit *memo : {Memo, Status_Memo}) {
        // An undo history of a log would keep every line ever dropped from it.
        memo->setUndoRedoEnabled(false);
        memo->setScrollback(scrollback);
    }
    // The program's own icon, whatever icon theme the desktop has.
    setWindowIcon(QIcon(QStringLiteral(":/vrt520/vrt520.ico")));
    connectHandlers();
}

TFMain::~TFMain() = default;

void TFMain::connectHandlers()
{
    connectPortHandlers();
    connectScanHandlers();
    connectWaveformHandlers();
    connectClockPanelHandlers();
    connectRunControlHandlers();
    connectViewHandlers();
    connectConsoleHandlers();
    connectReplToolHandlers();
    connectWaveViewHandlers();
    connectGeneratorHandlers();
    connect(Exit_Button, &QPushButton::clicked, this, guarded([this] { Exit_ButtonClick(); }));
}

void TFMain::LogLine(const QString &text)
{
    Memo->addLine(text);
}

void TFMain::reportError(const QString &message)
{
    if (m_errorSink)
        m_errorSink(message);
    else
        QMessageBox::critical(this, windowTitle(), message);
}

void TFMain::sleepMs(int ms)
{
    if (sleep)
        sleep(ms);
    else if (m_longWork > 0)
        waitPainted(ms);
    else
        waits::sleepFor({}, ms);
}

ScanContext TFMain::scanContext()
{
    return m_session.scanContext(
        EpikTimer1,
        [this](const QString &caption, CaptionTone tone) {
            setStatusCaption(caption, tone == CaptionTone::Red ? kRed : kTeal);
        },
        [this] {
            Memo->clear();
            Status_Memo->clear();
        },
        [this] { return Active_CheckBox->isChecked(); });
}

void TFMain::setStatusCaption(const QString &caption, const QColor &color)
{
    Status_Label->setText(caption);
    setFontColor(Status_Label, color);
    // The label grows with its caption, as the verdict names the serial number and port.
    Status_Label->resize(qMax(273, Status_Label->sizeHint().width()), Status_Label->height());
}

bool TFMain::sendFromWindow(const QString &commandLine)
{
    showWaitingOutput();
    // Without a record the sender itself ends quietly, as it always has.
    if (portRecordExists()) {
        const QString hold = commandHold();
        if (!hold.isEmpty()) {
            LogLine(QStringLiteral("Not sent: ") + commandLine + QStringLiteral(": ") + hold +
                    QLatin1Char('.'));
            return false;
        }
    }
    CommandContext ctx = m_session.commandContext();
    return ::SendCommand(ctx, commandLine);
}

QString TFMain::commandHold()
{
    showWaitingOutput();
    if (!m_session.sendHold.isEmpty())
        return m_session.sendHold;
    if (!portRecordExists())
        return QString();
    return m_session.commandHold(QString(), HoldFor::Window);
}

void TFMain::requireSendable(const QString &commandLine)
{
    const QString hold = commandHold();
    if (hold.isEmpty())
        return;
    const QString refusal =
        QStringLiteral("Not sent: ") + commandLine + QStringLiteral(": ") + hold + QLatin1Char('.');
    LogLine(refusal);
    throw HandlerError(QStringLiteral("Exception"), refusal);
}

void TFMain::FormShow()
{
    DIAG_PanelMouseDown();
    // The instrument chosen last time (vrt520 --sn ... init) stays chosen while it is there,
    // whichever one answers first.
    QString recorded;
    try {
        recorded = recordedSerialNumber();
    } catch (const HandlerError &) {
    }
    m_session.KeepPortOpen = true;
    // Where no VRT52000 answered, nothing goes out on its own: neither to the recorded port
    // nor to an instrument that sits at MicroPython's prompt.
    if (!scanPreferring(recorded)) {
        showFoundAtPrompt();
        return;
    }
    sendFromWindow(QStringLiteral("stop"));
    Preset_ComboBoxChange();
}

void TFMain::FormClose()
{
    m_closing = true;
    if (Serial->Active())
        Serial->close();
    QCoreApplication::exit(0);
}

void TFMain::Exit_ButtonClick()
{
    QCoreApplication::exit(0);
}

void TFMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Let the window appear before the start-up work holds the event thread.
    QTimer::singleShot(0, this, guarded([this] { FormShow(); }));
}

void TFMain::closeEvent(QCloseEvent *event)
{
    if (!m_closing)
        FormClose();
    event->accept();
}
