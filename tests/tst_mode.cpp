// Where the instrument is (its command loop, MicroPython's prompt, code running): what moves
// the program's knowledge of it, and that the window's commands go only to the command loop.
#include "consoletext.h"
#include "instrumentmode.h"
#include "windowfixture.h"

#include <QClipboard>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// Checks what the program believes about where the instrument is, and that this belief decides
// what may go down the line. Byte-level tests feed ModeTracker, isPromptEcho and
// isCommandLoopAnswer directly, with no window. The remaining tests drive a Window against a
// SimInstrument, then compare the exact bytes the simulator received, the log, the recorded errors
// and the tracked mode. The helpers have an order: startOnInstrument finds the instrument and
// empties the log, and toPrompt may follow only after that. Received bytes pile up in the
// simulator until clearReceived, so each test clears them just before the action it measures.
Q_DECLARE_METATYPE(InstrumentMode)

namespace {
// The log line that the start-up test waits for before it judges the outcome. It has to match a
// whole log line, since memo() is a list of lines and contains() compares complete entries.
const QString kHyphens(40, QLatin1Char('-'));

// A window as the start-up leaves it with the instrument found on COM1, in the REPL view, the
// log empty and Memo focused.
void startOnInstrument(Window &w)
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    // This clock command in the log is the sign that start-up got through with the instrument.
    // Clearing the log before it appears would let start-up lines land in the log that the tests
    // take to be empty.
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().contains(QStringLiteral("set_clock 2 600 0 2095")), 20000);
    w->REPL_PanelMouseDown();
    QTest::mouseClick(w->BClearMemo, Qt::LeftButton);
    w->Memo->setFocus();
}

// Clicks the button and waits until the last log line is exactly the prompt. The isEmpty() test
// comes first because last() may not be called on an empty list, and the log is empty right after
// startOnInstrument.
void toPrompt(Window &w)
{
    QTest::mouseClick(w->MicroPython_Button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.memo().isEmpty() && w.memo().last() == QStringLiteral(">>> "),
                             10000);
}

// The instrument with the real MicroPython, at its prompt after "import time".
void atPromptWithTime(Window &w, SimInstrument **sim)
{
    // A QFAIL in here leaves only this helper, not the test that called it. Callers must therefore
    // check QTest::currentTestFailed() before they use *sim, which is still null when MicroPython
    // is missing.
    SimInstrument::Options o = withMicroPython();
    const QString missing = SimInstrument::micropythonMissing(o.node, o.micropythonDir);
    if (!missing.isEmpty())
        QFAIL(qPrintable(missing));
    *sim = &w.recordedInstrument(o);
    startOnInstrument(w);
    toPrompt(w);
    typeLine(w, QStringLiteral("import time"));
    QTRY_COMPARE_WITH_TIMEOUT(w->Serial->mode(), InstrumentMode::Prompt, 10000);
}

// The lines of a paste that the simulator's REPL takes one by one.
QString pasteOf(int lines)
{
    // Numbered lines let a test count how many reached the simulator. The join puts no line end
    // after the last one: pasteOf(3) is "q=1\nq=2\nq=3", so the caller presses Return to complete
    // the final line.
    QStringList text;
    for (int i = 1; i <= lines; ++i)
        text.append(QStringLiteral("q=%1").arg(i));
    return text.join(QLatin1Char('\n'));
}
} // namespace

// Qt Test calls each test slot once per row of the slot with the same name plus "_data", and
// builds a new Window or tracker each time, so no row depends on the one before it.
class TstMode : public QObject
{
    Q_OBJECT

private slots:
    void tracker_data();
    void tracker();
    void promptEcho_data();
    void promptEcho();
    void commandLoopAnswer_data();
    void commandLoopAnswer();

    void reopenedAtPrompt_data();
    void reopenedAtPrompt();
    void runningCodeGetsNoCommand();
    void headlineSaysMicroPython();
    void printedTextIsNoCommandLoop();
    void startUpSendsNothingWithoutInstrument_data();
    void startUpSendsNothingWithoutInstrument();
    void pasteEnds_data();
    void pasteEnds();
    void busyPortIsSaid();
};

// Each row replays a conversation from a new tracker, and only the mode after its last step is
// compared. Several rows receive the same bytes but expect different modes, because what was sent
// beforehand decides how an answer is read.
void TstMode::tracker_data()
{
    // Steps, each "s:" (sent) or "r:" (received) and its bytes, in order.
    QTest::addColumn<QList<QByteArray>>("steps");
    QTest::addColumn<InstrumentMode>("mode");
    using M = InstrumentMode;
    // Received alone, this is enough to move a new tracker from Unknown to Prompt, so most rows
    // use it as their starting point without sending "exit" first.
    const QByteArray banner = "MicroPython on VRT52000\r\n>>> ";
    QTest::newRow("nothing yet") << QList<QByteArray>{} << M::Unknown;
    QTest::newRow("command loop answers nothing of itself")
        << QList<QByteArray>{"s:run\n", "r:OK\r\n"} << M::Unknown;
    QTest::newRow("exit, then the prompt")
        << QList<QByteArray>{"s:exit\n", "r:" + banner} << M::Prompt;
    // A read may end anywhere, so the tracker has to remember the tail of the previous one: ">>"
    // and then "> " make a prompt together, though neither piece is one.
    QTest::newRow("prompt cut between reads")
        << QList<QByteArray>{"s:exit\n", "r:MicroPython on VRT52000\r\n>>", "r:> "} << M::Prompt;
    QTest::newRow("a line runs until its prompt")
        << QList<QByteArray>{"r:" + banner, "s:time.sleep(8)\r", "r:time.sleep(8)\r\n"}
        << M::Running;
    QTest::newRow("its prompt comes back")
        << QList<QByteArray>{"r:" + banner, "s:print(1)\r", "r:print(1)\r\n1\r\n>>> "} << M::Prompt;
    // The continuation prompt is followed here by four spaces of automatic indent, so a test for
    // text ending in "... " straight after a line end would not be enough. The "loading... " row
    // is the opposite case: dots that do not begin their line.
    QTest::newRow("indent after a block's first line")
        << QList<QByteArray>{"r:" + banner, "s:for i in x:\r", "r:for i in x:\r\n...     "}
        << M::Prompt;
    // At the prompt only a CR runs the line. This is what makes it possible to type "get_sn" with
    // an LF as a question and take it back without running anything.
    QTest::newRow("LF alone runs nothing")
        << QList<QByteArray>{"r:" + banner, "s:get_sn\n"} << M::Prompt;
    QTest::newRow("output ending in dots is no prompt")
        << QList<QByteArray>{"r:" + banner, "s:f()\r", "r:loading... "} << M::Running;
    QTest::newRow("Ctrl-D on an empty line reboots")
        << QList<QByteArray>{"r:" + banner, "s:\x04"} << M::Rebooting;
    // The tracker has to count the characters on the line: three typed by "pri", two removed by
    // 0x7f and one by \b leave zero, so Ctrl-D meets an empty line and reboots. With one character
    // left it would do nothing, as in the next row.
    QTest::newRow("Ctrl-D on a line erased again reboots")
        << QList<QByteArray>{"r:" + banner, "s:pri", "s:\x7f\x7f\b", "s:\x04",
                             "r:MPY: soft reboot\r\nVRT52000 ready\r\n"}
        << M::CommandLoop;
    QTest::newRow("Ctrl-D on a typed line does not")
        << QList<QByteArray>{"r:" + banner, "s:x\x04"} << M::Prompt;
    QTest::newRow("the reboot banner: back at the command loop")
        << QList<QByteArray>{"r:" + banner, "s:\x04\n", "r:MPY: soft reboot\r\nVRT52000 ready\r\n"}
        << M::CommandLoop;
    QTest::newRow("raw REPL") << QList<QByteArray>{"r:" + banner, "s:\x01",
                                                   "r:\r\nraw REPL; CTRL-B to exit\r\n>"}
                              << M::RawRepl;
    const QByteArray raw = "raw REPL; CTRL-B to exit\r\n>";
    QTest::newRow("raw REPL runs code on Ctrl-D")
        << QList<QByteArray>{"s:\x01", "r:" + raw, "s:print(1)\x04"} << M::Running;
    // The end mark is split over two reads: the first Ctrl-D closes the output, and only the
    // second one followed by ">" says that the raw REPL is ready again.
    QTest::newRow("raw REPL's end of output")
        << QList<QByteArray>{"s:\x01", "r:" + raw, "s:print(1)\x04", "r:OK1\r\n\x04", "r:\x04>"}
        << M::RawRepl;
    // The same Ctrl-D can end in two places. The banner after "soft reboot" decides: the raw
    // REPL's keeps the mode at RawRepl, the instrument's own ready line means the command loop.
    QTest::newRow("reboot from the raw REPL comes back to it")
        << QList<QByteArray>{"s:\x01", "r:" + raw, "s:\x04",
                             "r:MPY: soft reboot\r\nraw REPL; CTRL-B to exit\r\n>"}
        << M::RawRepl;
    const QByteArray rebooted = "MPY: soft reboot\r\nVRT52000 ready\r\n";
    // A block's bytes are data for the command loop: 0x04, 0x01 and CRs in it switch nothing.
    QTest::newRow("sample block with control bytes")
        << QList<QByteArray>{"s:\x04", "r:" + rebooted,
                             QByteArray("s:binary 3\n\x04\x01\x0d\x05\x02\x03", 17)}
        << M::CommandLoop;
    // The block after "binary N" is 2 * N bytes long. For N = 1 the first two 0x04 are data and
    // the third is the first byte past the block, so it counts as Ctrl-D. The row above has N = 3
    // and exactly six bytes, so nothing is left over.
    QTest::newRow("Ctrl-D after the block does reboot")
        << QList<QByteArray>{"s:\x04", "r:" + rebooted, QByteArray("s:binary 1\n\x04\x04\x04", 14)}
        << M::Rebooting;
    // A Ctrl-D sent while code runs is not lost: it waits and acts at the next prompt. The tracker
    // must keep it as a request, or the reboot banner that follows would count as one nobody asked
    // for.
    QTest::newRow("Ctrl-D to running code reboots at its prompt")
        << QList<QByteArray>{"r:" + banner, "s:time.sleep(1)\r", "s:\x04", "r:>>> ",
                             "r:" + rebooted}
        << M::CommandLoop;
    // Ctrl-E opens paste mode, where Ctrl-D means the end of the paste. The empty-line rule must
    // not apply there, or this would be tracked as Rebooting.
    QTest::newRow("Ctrl-D ends paste mode, no reboot")
        << QList<QByteArray>{"r:" + banner, "s:\x05", "s:x = 1\r", "s:\x04", "r:>>> "} << M::Prompt;
    // Any code can print the banners: only what the program asked for counts.
    QTest::newRow("a reboot banner nobody asked for")
        << QList<QByteArray>{"r:" + rebooted} << M::Unknown;
    // The bytes received here are the same as in the sys.exit() row below. Only the sent line
    // tells them apart: this one merely prints the text, so the code still counts as running.
    QTest::newRow("a reboot banner printed by code")
        << QList<QByteArray>{"r:" + banner, "s:print('MPY: soft reboot')\r", "r:" + rebooted}
        << M::Running;
    QTest::newRow("the echo of a typed banner")
        << QList<QByteArray>{"r:" + banner, "s:soft reboot", "r:soft reboot"} << M::Prompt;
    QTest::newRow("sys.exit() typed at the prompt")
        << QList<QByteArray>{"r:" + banner, "s:import sys; sys.exit()\r", "r:" + rebooted}
        << M::CommandLoop;
    QTest::newRow("sys.exit() in raw REPL code")
        << QList<QByteArray>{"s:\x01", "r:" + raw, "s:import sys\nsys.exit()\x04",
                             "r:OK\x04\x04" + rebooted}
        << M::CommandLoop;
    QTest::newRow("a raw banner printed by code")
        << QList<QByteArray>{"r:" + banner, "s:f()\r", "r:raw REPL; CTRL-B to exit\r\n>"}
        << M::Running;
    // "\x04>" ends a run only when the code was started from the raw REPL. For code started at the
    // friendly prompt it is output like any other.
    QTest::newRow("a raw REPL end printed at the prompt")
        << QList<QByteArray>{"r:" + banner, "s:f()\r", "r:\x04>"} << M::Running;
    // Six "\b\x1b[K" pairs erase the six letters of "get_sn" on the screen. The bytes then no
    // longer end in ">>> ", yet the line is empty again and the mode has to stay Prompt.
    QTest::newRow("a question typed and taken back at the prompt")
        << QList<
               QByteArray>{"s:\x01",
                           "r:" + raw,
                           "s:f()\x04",
                           "r:OK\x04\x04>",
                           "s:\x02",
                           "r:" + banner + "get_sn\b\x1b[K\b\x1b[K\b\x1b[K\b\x1b[K\b\x1b[K\b\x1b[K"}
        << M::Prompt;
    // Unlike the reboot banner, a prompt is believed even when nobody asked for one. A wrong guess
    // in this direction costs a refused command, while one in the other direction would type
    // commands into MicroPython.
    QTest::newRow("a printed prompt only holds commands back")
        << QList<QByteArray>{"s:\x04", "r:" + rebooted, "r:>>> "} << M::Prompt;
}

// Feeds the steps in order, with the two-character prefix cut off. A step that does not start with
// "s:" is taken as received, so a mistyped prefix in a row goes unnoticed.
void TstMode::tracker()
{
    QFETCH(QList<QByteArray>, steps);
    QFETCH(InstrumentMode, mode);
    ModeTracker t;
    for (const QByteArray &step : steps) {
        if (step.startsWith("s:"))
            t.sent(step.mid(2));
        else
            t.received(step.mid(2));
    }
    QCOMPARE(t.mode(), mode);
    // reset() must forget everything, whatever state the row ended in, and go back to Unknown.
    t.reset();
    QCOMPARE(t.mode(), InstrumentMode::Unknown);
}

// The reply counts as an echo when its last line is the query alone or the query right after ">>>
// ". Text before that line does not matter, as the reply may begin with the output of code that
// has just ended.
void TstMode::promptEcho_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("echo");
    QTest::newRow("echo") << QByteArray("get_sn") << true;
    QTest::newRow("after a prompt") << QByteArray("\r\n>>> get_sn") << true;
    QTest::newRow("answer") << QByteArray("SN0001\r\n") << false;
    // The CR LF after the query shows that the line was run, so it is not an echo still lying at
    // the prompt. The bare LF in the next row only moves paste mode to a new line and still
    // counts.
    QTest::newRow("echo run") << QByteArray("get_sn\r\n") << false;
    QTest::newRow("paste mode echoes the LF") << QByteArray("get_sn\n") << true;
    QTest::newRow("after the output of code that ended")
        << QByteArray("5\r\n6\r\n>>> get_sn") << true;
    // The last line ends in the query but starts with something else, so a plain endsWith() would
    // wrongly take it for an echo.
    QTest::newRow("a printed line that ends so") << QByteArray("5\r\nx = get_sn") << false;
    QTest::newRow("part of it") << QByteArray("get_") << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TstMode::promptEcho()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, echo);
    QCOMPARE(isPromptEcho(reply, "get_sn"), echo);
}

// An answer is a complete line, ended by CR LF, that equals the known serial number. It may stand
// anywhere in the reply, so output before it and an unfinished line after it do no harm.
void TstMode::commandLoopAnswer_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<bool>("answer");
    QTest::newRow("the serial number") << QByteArray("SN0001\r\n") << QByteArray("SN0001") << true;
    QTest::newRow("after lines of output")
        << QByteArray("flood line 7\r\nSN0001\r\nflood") << QByteArray("SN0001") << true;
    // Without its line end the text could still grow: "SN0001" may be the start of "SN00012", so
    // it is not accepted yet.
    QTest::newRow("its line not ended") << QByteArray("SN0001") << QByteArray("SN0001") << false;
    QTest::newRow("inside a printed line")
        << QByteArray("x = SN0001\r\n") << QByteArray("SN0001") << false;
    QTest::newRow("code printing") << QByteArray("0\r\n1\r\n") << QByteArray("SN0001") << false;
    QTest::newRow("another instrument")
        << QByteArray("SN0002\r\n") << QByteArray("SN0001") << false;
    QTest::newRow("the echo at the prompt")
        << QByteArray(">>> get_sn") << QByteArray("SN0001") << false;
    QTest::newRow("paste mode's echo") << QByteArray("get_sn\n") << QByteArray("SN0001") << false;
    // With no serial number to compare, the model's line is what identifies the command loop, and
    // a serial number alone is then refused.
    QTest::newRow("no serial known: the model")
        << QByteArray("VRT52000 waveform generator\r\n") << QByteArray() << true;
    QTest::newRow("no serial known: another line")
        << QByteArray("SN0001\r\n") << QByteArray() << false;
}

void TstMode::commandLoopAnswer()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, serial);
    QFETCH(bool, answer);
    QCOMPARE(isCommandLoopAnswer(reply, serial), answer);
}

// "refused" is how the one recorded error must begin. It is empty for the console's run button,
// which records no error and explains itself in the log only; the log text is checked for every
// row.
void TstMode::reopenedAtPrompt_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("refused");
    QTest::newRow("RUN") << "run"
                         << "Not sent: setup 512 loop_1 255 trig_auto run: ";
    QTest::newRow("console run") << "console run"
                                 << "";
    QTest::newRow("clock preset") << "preset"
                                  << "Not sent: set_clock 1.400e9: ";
    QTest::newRow("typed clock") << "target"
                                 << "Not sent: set_clock 1.0e9: ";
    QTest::newRow("Write WFM") << "write"
                               << "Waveform not written: ";
}

void TstMode::reopenedAtPrompt()
{
    QFETCH(QString, action);
    QFETCH(QString, refused);
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    QFile wave(w.fx.dir() + QStringLiteral("/w.txt"));
    QVERIFY(wave.open(QIODevice::WriteOnly));
    wave.write("1\n2\n3\n4\n");
    wave.close();
    startOnInstrument(w);
    w->chooseWaveform(wave.fileName());
    toPrompt(w);
    // Closed and opened again, the program cannot know where the instrument is.
    QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QVERIFY(w->Serial->Active());
    // Cleared after the port is open again, so that the comparisons below see only what the action
    // itself caused.
    sim.clearReceived();
    w.errors.clear();
    if (action == QLatin1String("run")) {
        QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
        QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("RUN"));
    } else if (action == QLatin1String("console run")) {
        QTest::mouseClick(w->run_Button, Qt::LeftButton);
    } else if (action == QLatin1String("preset")) {
        w->Preset_ComboBox->setCurrentIndex(1);
        // A refused preset must not stay selected: the box falls back to index 0, and in the same
        // way the typed clock below leaves the actual rate at its old value.
        QCOMPARE(w->Preset_ComboBox->currentIndex(), 0);
    } else if (action == QLatin1String("target")) {
        w->Target_Edit->setText(QStringLiteral("1.0e9"));
        QTest::keyClick(w->Target_Edit, Qt::Key_Return);
        QCOMPARE(w->Actual_Edit->text(), QStringLiteral("1.500000E+9"));
    } else {
        QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    }
    // The question typed at the prompt and taken back, nothing run, nothing else sent.
    QCOMPARE(settled(sim, QByteArray("get_sn\n\x03"), 100), QByteArray("get_sn\n\x03"));
    QVERIFY2(!sim.events().join('\n').contains(QStringLiteral(">>> get_sn")),
             qPrintable(sim.events().join('\n')));
    QCOMPARE(w->Serial->mode(), InstrumentMode::Prompt);
    const QString memo = w.memo().join(QLatin1Char('\n'));
    QVERIFY2(memo.contains(QStringLiteral("the instrument is at MicroPython's prompt, not its "
                                          "command loop; Ctrl-D in the console returns it there.")),
             qPrintable(memo));
    if (refused.isEmpty()) {
        QVERIFY(w.errors.isEmpty());
    } else {
        QCOMPARE(w.errors.size(), 1);
        QVERIFY2(w.errors.first().startsWith(refused), qPrintable(w.errors.first()));
    }
    // Asked once: a second click is refused at once from what is known.
    QTest::mouseClick(w->run_Button, Qt::LeftButton);
    // The received bytes have not been cleared since the first action, so finding the same single
    // question means that the second click sent nothing at all.
    QCOMPARE(settled(sim, QByteArray("get_sn\n\x03"), 50), QByteArray("get_sn\n\x03"));
    // Soft_Boot brings it back, and commands go again without a question.
    QTest::mouseClick(w->Soft_Boot_Button, Qt::LeftButton);
    QTRY_COMPARE(w->Serial->mode(), InstrumentMode::CommandLoop);
    sim.clearReceived();
    QTest::mouseClick(w->run_Button, Qt::LeftButton);
    // The first four bytes are already the command. Had the program asked again, they would be
    // "get_".
    QCOMPARE(waitForBytes(sim, 4), QByteArray("run\n"));
}

void TstMode::runningCodeGetsNoCommand()
{
    Window w;
    SimInstrument *sim = nullptr;
    atPromptWithTime(w, &sim);
    if (QTest::currentTestFailed())
        return;
    sim->clearReceived();
    typeLine(w, QStringLiteral("time.sleep(3)"));
    // Long enough for the line to be sent and start running, and far shorter than its three
    // seconds of sleep, so both clicks below fall while the code runs.
    QTest::qWait(300);
    QCOMPARE(w->Serial->mode(), InstrumentMode::Running);
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QTest::mouseClick(w->run_Button, Qt::LeftButton);
    // Two clicks but one error: RUN records it, while the console's run button only writes to the
    // log.
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().contains(QStringLiteral("running code in MicroPython")),
             qPrintable(w.errors.first()));
    // The prompt after the sleep: nothing was typed into it.
    QTRY_COMPARE_WITH_TIMEOUT(w->Serial->mode(), InstrumentMode::Prompt, 10000);
    // Checked after the prompt is back, so this also catches a command that was held during the
    // sleep and sent afterwards.
    QCOMPARE(settled(*sim, QByteArray("time.sleep(3)\r"), 100), QByteArray("time.sleep(3)\r"));
    QCOMPARE(w.memo().last(), QStringLiteral(">>> "));
}

void TstMode::headlineSaysMicroPython()
{
    Window w;
    w.recordedInstrument();
    startOnInstrument(w);
    const QString connected = QStringLiteral("VRT52000 [SN0001] CONNECTED on COM1.");
    QTRY_COMPARE(w->Status_Label->text(), connected);
    // At the prompt the window's commands are held: the headline does not promise them.
    toPrompt(w);
    QCOMPARE(w->Status_Label->text(), QStringLiteral("VRT52000 [SN0001] IN MICROPYTHON on COM1."));
    // A soft reboot takes it back to its command loop.
    QTest::keyClick(w->Memo, Qt::Key_D, Qt::ControlModifier);
    QTRY_COMPARE(w->Serial->mode(), InstrumentMode::CommandLoop);
    QCOMPARE(w->Status_Label->text(), connected);
}

void TstMode::printedTextIsNoCommandLoop()
{
    Window w;
    SimInstrument *sim = nullptr;
    atPromptWithTime(w, &sim);
    if (QTest::currentTestFailed())
        return;
    // A program that prints a line every 0.3 s, and the port opened again meanwhile: its
    // lines are no answer to the question where the instrument is.
    typeLine(w, QStringLiteral("[print(i) or time.sleep(0.3) for i in range(300)]"));
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().contains(QStringLiteral("1")), 10000);
    QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    sim->clearReceived();
    w.errors.clear();
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("RUN"));
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().contains(QStringLiteral("a program seems to be printing on COM1")),
             qPrintable(w.errors.first()));
    // The question is taken back with six backspaces, one for each letter of "get_sn", and not
    // with the Ctrl-C used when its echo appears at a prompt: here a Ctrl-C would stop the running
    // program.
    QCOMPARE(settled(*sim, QByteArray("get_sn\n\b\b\b\b\b\b"), 100),
             QByteArray("get_sn\n\b\b\b\b\b\b"));
    // Stopped, the program leaves a clean prompt: the question was taken back.
    QTest::keyClick(w->Memo, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(w->Serial->mode(), InstrumentMode::Prompt, 10000);
    typeLine(w, QStringLiteral("print('clean')"));
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().contains(QStringLiteral("clean")), 10000);
    const QString shown = w.memo().join(QLatin1Char('\n'));
    // Letters left on the line would join what is typed next, for example as
    // "get_snprint('clean')", and show up as an error from MicroPython.
    QVERIFY2(!shown.contains(QStringLiteral("get_sn")) && !shown.contains(QStringLiteral("Error")),
             qPrintable(shown));

    // A program that prints the reboot banner has not rebooted anything.
    w.errors.clear();
    typeLine(w, QStringLiteral("print('MPY: soft reboot'); time.sleep(3); print('done')"));
    // Whole log lines are compared, so the echo of the typed line, with the banner inside quotes,
    // does not end the wait. Once it ends, print() has run and the three seconds of sleep are
    // under way.
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().contains(QStringLiteral("MPY: soft reboot")), 10000);
    sim->clearReceived();
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QTest::mouseClick(w->stop_Button, Qt::LeftButton);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().contains(QStringLiteral("running code in MicroPython")),
             qPrintable(w.errors.first()));
    // Not even the question goes out, because the port stayed open and the mode is already known
    // to be Running.
    QCOMPARE(settled(*sim, QByteArray(), 100), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(w->Serial->mode(), InstrumentMode::Prompt, 10000);
    // Asked again at the prompt: the two refused commands were dropped, not queued.
    QCOMPARE(settled(*sim, QByteArray(), 50), QByteArray());
}

// "wire" is everything the start-up may send, byte for byte. An instrument that does not identify
// itself gets the model query and nothing more.
void TstMode::startUpSendsNothingWithoutInstrument_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("silent") << "silent" << QByteArray("get_model\n");
    QTest::newRow("another model") << "modem" << QByteArray("get_model\n");
    // The query typed at the prompt is taken back, and nothing else goes.
    QTest::newRow("at MicroPython's prompt") << "prompt" << QByteArray("get_model\n\x03");
}

void TstMode::startUpSendsNothingWithoutInstrument()
{
    QFETCH(QString, device);
    QFETCH(QByteArray, wire);
    Window w;
    SimInstrument::Options o;
    o.silent = device == QLatin1String("silent");
    o.atPrompt = device == QLatin1String("prompt");
    if (device == QLatin1String("modem"))
        o.model = "ACME modem";
    SimInstrument &sim = w.recordedInstrument(o);
    w->show();
    QTRY_VERIFY(w.memo().contains(kHyphens));
    QCOMPARE(settled(sim, wire, 200), wire);
    QVERIFY(w.memo().contains(QStringLiteral("VRT52000 Not found.")));
    const QString headline = w->Status_Label->text();
    QVERIFY2(!headline.contains(QStringLiteral("CONNECTED")), qPrintable(headline));
    // The display keeps this value when no instrument is found; after a start-up with one, it
    // reads 1.500000E+9.
    QCOMPARE(w->Actual_Edit->text(), QStringLiteral("1.250000E+9"));
    if (o.atPrompt) {
        QCOMPARE(headline, QStringLiteral("MicroPython's prompt on COM1: Soft_Boot, then SCAN."));
        QVERIFY(w.memo().last().startsWith(
            QStringLiteral("The instrument on COM1 is at its MicroPython prompt")));
        // The simulator records the Ctrl-C that took the query back. The port stays open in this
        // case, since Soft_Boot needs it, while in the other two it is closed.
        QVERIFY(sim.events().join('\n').contains(QStringLiteral("interrupt")));
        // The way out the log names works: the prompt's line is empty again.
        QVERIFY(w->Serial->Active());
        QTest::mouseClick(w->Soft_Boot_Button, Qt::LeftButton);
        QTRY_COMPARE(w->Serial->mode(), InstrumentMode::CommandLoop);
    } else {
        QCOMPARE(headline, QStringLiteral("VRT52000 NOT FOUND !!"));
        QVERIFY(!w->Serial->Active());
    }
    QVERIFY(w.errors.isEmpty());
}

// "why" is the reason that must close the log's line about the abandoned paste, after the counts
// of lines not sent and in flight.
void TstMode::pasteEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("why");
    QTest::newRow("Ctrl-D") << "ctrl-d"
                            << "soft reboot";
    QTest::newRow("Soft_Boot") << "soft boot"
                               << "soft reboot";
    QTest::newRow("Close_COM") << "close"
                               << "the port closed";
    QTest::newRow("unplug") << "unplug"
                            << "the device went away";
}

void TstMode::pasteEnds()
{
    QFETCH(QString, how);
    QFETCH(QString, why);
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    startOnInstrument(w);
    toPrompt(w);
    // Each line's prompt comes late, so that the paste is still going when it ends.
    sim.setReplyDelayMs(20);
    // With 20 ms before each prompt, 300 lines need at least 6 seconds, so the paste is far from
    // done when its fifth line arrives and the row's action cuts it off.
    QGuiApplication::clipboard()->setText(pasteOf(300));
    QTest::keyClick(w->Memo, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(w->Memo, Qt::Key_Return);
    QTRY_VERIFY(sim.received().contains("q=5\r"));
    if (how == QLatin1String("ctrl-d"))
        QTest::keyClick(w->Memo, Qt::Key_D, Qt::ControlModifier);
    else if (how == QLatin1String("soft boot"))
        QTest::mouseClick(w->Soft_Boot_Button, Qt::LeftButton);
    else if (how == QLatin1String("close"))
        QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
    else
        sim.vanish();
    QTRY_VERIFY(w.memo().join('\n').contains(QStringLiteral("in flight: ") + why));
    const QString said = w.memo().filter(QStringLiteral("in flight")).first();
    // Every line counted once: sent, in flight, or not sent.
    const int sent = int(sim.received().count("q="));
    // The message begins with the number, so its first word is the count: "294 lines not sent and
    // 1 line in flight: ..." gives 294. The line in flight has already been sent, so 6 lines
    // received and 294 not sent make 300. If a close drops that line, the sum is 5 + 294 = 299.
    const int notSent = said.section(QLatin1Char(' '), 0, 0).toInt();
    QCOMPARE(said,
             QStringLiteral("%1 lines not sent and 1 line in flight: %2.").arg(notSent).arg(why));
    // Closed by the operator, a pseudo-terminal may drop the one line in flight (said above)
    // with the close: a serial port's close waits until its driver has sent it, a pty cannot
    // say what waits in it.
    const bool inFlightDropped = how == QLatin1String("close") && sent + notSent == 299;
    if (!inFlightDropped)
        QCOMPARE(sent + notSent, 300);
    QTest::qWait(300);
    // After a further 300 ms the count is unchanged, so no timer or late prompt has revived the
    // paste.
    QCOMPARE(int(sim.received().count("q=")), sent);
    if (how == QLatin1String("ctrl-d")) {
        // Nothing of the paste follows the reboot: the next command reaches the loop whole.
        QTRY_COMPARE(w->Serial->mode(), InstrumentMode::CommandLoop);
        QTest::mouseClick(w->run_Button, Qt::LeftButton);
        // Waits for the Ctrl-D and the four bytes of "run\n" after it, five in all from the
        // Ctrl-D's position. Comparing from there on shows that no pasted line slipped in between.
        const QByteArray wire = waitForBytes(sim, sim.received().indexOf('\x04') + 5);
        QCOMPARE(wire.mid(wire.indexOf('\x04')), QByteArray("\x04run\n"));
    }
    QVERIFY(!w.memo().join('\n').contains(QStringLiteral("no prompt came")));
}

void TstMode::busyPortIsSaid()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    startOnInstrument(w);
    QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
    // Another program takes the port, as flock(1) does.
    QProcess holder;
    // flock(1) holds the lock itself while its command runs: killing it frees the port.
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("-n"), QStringLiteral("--no-fork"), sim.slavePath(),
                  QStringLiteral("sleep"), QStringLiteral("30")});
    QVERIFY(holder.waitForStarted());
    // waitForStarted() says only that the process exists, not that it has taken the lock yet.
    QTest::qWait(200);
    sim.clearReceived();
    w.errors.clear();
    // A snapshot of the log, so that the search further down covers only what was added after it
    // and not the start-up's own clock commands.
    const QString before = w.memo().join('\n');
    w->Target_Edit->setText(QStringLiteral("1.0e9"));
    // The port is closed at this point, so Return makes the program try to open it before sending,
    // and that attempt meets the lock.
    QTest::keyClick(w->Target_Edit, Qt::Key_Return);
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(settled(sim, QByteArray(), 50), QByteArray());
    QCOMPARE(w.errors.size(), 1);
    const QString error = w.errors.first();
    QVERIFY2(error.startsWith(QStringLiteral("Not sent: set_clock 1.0e9: COM1 could not be "
                                             "opened: busy: another program holds it (")),
             qPrintable(error));
    // Either name may be reported: with --no-fork, flock replaces itself with the sleep command in
    // the same process, which goes on holding the lock.
    QVERIFY2(error.contains(QStringLiteral("flock")) || error.contains(QStringLiteral("sleep")),
             qPrintable(error));
    // Shown and logged as not sent; the panel keeps the rate in force.
    QVERIFY(w.memo().last().startsWith(QStringLiteral("Not sent: set_clock 1.0e9")));
    QVERIFY(!w.memo().join('\n').mid(before.size()).contains(QStringLiteral("set_clock 2 400")));
    QCOMPARE(w->Actual_Edit->text(), QStringLiteral("1.500000E+9"));
    // The typed 1.0e9 is replaced by the rate in force, so the panel does not show a target that
    // the instrument never received.
    QCOMPARE(w->Target_Edit->text(), QStringLiteral("1.500000E+9"));
}

// Runs the test slots in the order they are declared. The moc file has to be included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstMode)
#include "tst_mode.moc"
