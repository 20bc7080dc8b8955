#include "windowfixture.h"

#include <QClipboard>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <fcntl.h>
#include <termios.h>

namespace {
// The real MicroPython behind a pseudo-terminal: a Node relay plays the instrument's command
// loop until "exit", then hands every byte to the interpreter.
class MicroPythonRelay
{
public:
    ~MicroPythonRelay()
    {
        if (m_node.state() != QProcess::NotRunning) {
            m_node.kill();
            m_node.waitForFinished(2000);
        }
        if (m_slave >= 0)
            ::close(m_slave);
        if (!m_link.isEmpty())
            QFile::remove(m_link);
    }

    // Returns an empty text when the interpreter is ready, else what went wrong.
    QString start(const QString &linkPath)
    {
        // Blocking on purpose: the relay reads the master side with blocking reads.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return QStringLiteral("cannot open a pseudo-terminal");
        const QByteArray slavePath = ::ptsname(master);
        // Held open so that the master stays readable while the program has the port closed.
        m_slave = ::open(slavePath.constData(), O_RDWR | O_NOCTTY);
        termios tio{};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        m_link = linkPath;
        QFile::remove(linkPath);
        QFile::link(QString::fromLocal8Bit(slavePath), linkPath);
        m_node.setProgram(QStringLiteral(VRT520_NODE));
        m_node.setArguments({QStringLiteral(VRT520_RELAY), QStringLiteral(VRT520_MICROPYTHON_DIR)});
        m_node.setChildProcessModifier([master] { ::dup2(master, 3); });
        m_node.start();
        const bool started = m_node.waitForStarted(10000);
        ::close(master);
        if (!started)
            return QStringLiteral("cannot start %1: %2").arg(VRT520_NODE, m_node.errorString());
        QElapsedTimer t;
        t.start();
        while (!m_out.contains("ready\n") && t.elapsed() < 30000 &&
               m_node.state() == QProcess::Running) {
            m_node.waitForReadyRead(100);
            m_out += m_node.readAllStandardOutput();
        }
        if (!m_out.contains("ready\n"))
            return QStringLiteral("the MicroPython relay did not start (the interpreter is "
                                  "installed by scripts/micropython.sh %1): %2")
                .arg(VRT520_MICROPYTHON_DIR, QString::fromLocal8Bit(m_node.readAllStandardError()));
        return QString();
    }

    // What the relay took: {"command": line} per command-loop line, {"repl": bytes} per piece
    // handed to the interpreter.
    QList<QPair<QString, QByteArray>> log()
    {
        m_out += m_node.readAllStandardOutput();
        QList<QPair<QString, QByteArray>> entries;
        for (const QByteArray &line : m_out.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            for (auto it = o.begin(); it != o.end(); ++it)
                entries.append({it.key(), it.value().toString().toLatin1()});
        }
        return entries;
    }
    QByteArray replBytes()
    {
        QByteArray all;
        for (const auto &[kind, bytes] : log())
            if (kind == QLatin1String("repl"))
                all += bytes;
        return all;
    }

private:
    QProcess m_node;
    QByteArray m_out;
    int m_slave = -1;
    QString m_link;
};

// A window with the console open on COM1, in the REPL view, the log empty and Memo focused.
void openConsole(Window &w)
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QTRY_VERIFY(!w->Serial_Panel->isVisible()); // start-up done
    w->REPL_PanelMouseDown();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QVERIFY(w->Serial->Active());
    QTest::qWait(60);
    QTest::mouseClick(w->BClearMemo, Qt::LeftButton);
    w->Memo->setFocus();
}

// "exit" leaves the command loop for the interpreter's prompt.
void enterInterpreter(Window &w)
{
    QTest::mouseClick(w->MicroPython_Button, Qt::LeftButton);
    QTRY_VERIFY(!w.memo().isEmpty() && w.memo().last() == QStringLiteral(">>> "));
}

// Pastes as Ctrl+V does, then presses Enter.
void pasteAndEnter(Window &w, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(w->Memo, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(w->Memo, Qt::Key_Return);
}

SimInstrument::Options realMicroPython()
{
    SimInstrument::Options o;
    o.node = QStandardPaths::findExecutable(QStringLiteral(VRT520_NODE));
    o.micropythonDir = QStringLiteral(VRT520_MICROPYTHON_DIR);
    return o;
}

// Types characters at the console without ending the line.
void typeText(Window &w, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w->Memo, &press);
    }
}

QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

const QRegularExpression kStamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
} // namespace

class TstConsole : public QObject
{
    Q_OBJECT

private slots:
    void receivedLines_data();
    void receivedLines();
    void sentBytes_data();
    void sentBytes();
    void history();

    void enterKeys_data();
    void enterKeys();
    void simulatorInterpreter();
    void commandsWaitForTheCommandLoop();
    void lineEndChoice();
    void saveLog();
    void timeStamps();

    void realInterpreter();
    void simulatorRepl_data();
    void simulatorRepl();
    void recallKeepsReceivedLines();
    void typedLineOnly_data();
    void typedLineOnly();
    void pastedBlock_data();
    void pastedBlock();
    void completion_data();
    void completion();
    void controlKeysAtThePrompt();
    void cancelledLineIsDropped();
    void outputAsPrinted_data();
    void outputAsPrinted();
    void pasteKeepsIndents();
};

void TstConsole::receivedLines_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("echo"); // a line sent first; empty: none
    QTest::addColumn<QStringList>("lines");
    const QByteArray banner = "MicroPython v1.27.0 on 2025-12-10; JS\r\nType \"help()\".\r\n>>> ";
    QList<QByteArray> bytewise;
    for (char c : banner)
        bytewise.append(QByteArray(1, c));
    const QStringList bannerLines = {"MicroPython v1.27.0 on 2025-12-10; JS", "Type \"help()\".",
                                     ">>> "};
    QTest::newRow("one byte at a time") << bytewise << QByteArray() << bannerLines;
    QTest::newRow("cut inside words")
        << QList<QByteArray>{"M", "icroPython v1.27.0 on 2025-12-10; JS\r", "\nType \"he",
                             "lp()\".\r\n>>> "}
        << QByteArray() << bannerLines;
    QTest::newRow("CR LF, LF, CR each one break")
        << QList<QByteArray>{"a\r\nb\nc\rd\r", "\ne"} << QByteArray()
        << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("blanks dropped per line")
        << QList<QByteArray>{"  ", "\r\n \t\r\n", "  x  y ", " \r\n\r\n", "   z"} << QByteArray()
        << QStringList{"x  y", "z"};
    QTest::newRow("open line trimmed when it ends")
        << QList<QByteArray>{"abc   ", "\r\n"} << QByteArray() << QStringList{"abc"};
    QTest::newRow("UTF-8 cut between pieces")
        << QList<QByteArray>{"caf\xc3", "\xa9 \xe2\x82", "\xac\r\n"} << QByteArray()
        << QStringList{QStringLiteral("caf\u00e9 \u20ac")};
    QTest::newRow("echo not shown again") << QList<QByteArray>{"pri", "nt(6*7)\r", "\n42\n>>> "}
                                          << QByteArray("print(6*7)") << QStringList{"42", ">>> "};
    QTest::newRow("echo of a line typed ahead, after the prompt")
        << QList<QByteArray>{"a = 1\r\n>", ">> b = 2\r\n>>> "} << QByteArray("a = 1\nb = 2")
        << QStringList{">>> "};
    // A pasted line brings its indent, and MicroPython echoes it after the one it offers.
    QTest::newRow("echo of an indented line after the editor's indent")
        << QList<QByteArray>{"for i in x:\r\n...     ", "    print(i)\r", "\n...     "}
        << QByteArray("for i in x:\n    print(i)") << QStringList{"...     "};
    QTest::newRow("echo of an empty line")
        << QList<QByteArray>{"\r\n>>> "} << QByteArray("") << QStringList{">>> "};
    QTest::newRow("not the echo after all")
        << QList<QByteArray>{"pri", "ce 3\r\n"} << QByteArray("print(1)") << QStringList{"price 3"};
}

void TstConsole::receivedLines()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, echo);
    QFETCH(QStringList, lines);
    MemoEdit memo;
    console::ReceivedText rx;
    if (!echo.isNull())
        for (const QByteArray &line : echo.split('\n'))
            rx.lineSent(line, true);
    for (const QByteArray &piece : pieces)
        memo.appendReceived(rx.feed(piece));
    QCOMPARE(memo.lines(), lines);
}

void TstConsole::sentBytes_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QByteArray>("received"); // the last bytes from the instrument
    QTest::addColumn<QByteArray>("bytes");
    const int autoEnd = int(console::LineEnd::Auto);
    QTest::newRow("command loop") << "setup 512" << autoEnd << QByteArray("OK\r\n")
                                  << QByteArray("setup 512\n");
    QTest::newRow("nothing received yet")
        << "print(1)" << autoEnd << QByteArray() << QByteArray("print(1)\n");
    QTest::newRow("at the prompt")
        << ">>> print(1)" << autoEnd << QByteArray("\r\n>>> ") << QByteArray("print(1)\r");
    QTest::newRow("prompt without its space")
        << ">>>print(1)" << autoEnd << QByteArray(">>> ") << QByteArray("print(1)\r");
    QTest::newRow("continuation, indent kept")
        << "...     print(i)" << autoEnd << QByteArray("\r\n...     ")
        << QByteArray("    print(i)\r");
    QTest::newRow("a prompt in the middle stays")
        << "x = '>>> '" << autoEnd << QByteArray(">>> ") << QByteArray("x = '>>> '\r");
    QTest::newRow("two spaces: one is the line's")
        << ">>>  x" << autoEnd << QByteArray(">>> ") << QByteArray(" x\r");
    QTest::newRow("UTF-8") << QStringLiteral("s = '\u00b5s'") << autoEnd << QByteArray(">>> ")
                           << QByteArray("s = '\xc2\xb5s'\r");
    QTest::newRow("LF at the prompt")
        << ">>> 1" << int(console::LineEnd::LF) << QByteArray(">>> ") << QByteArray("1\n");
    QTest::newRow("CR to the command loop")
        << "stop" << int(console::LineEnd::CR) << QByteArray("OK\r\n") << QByteArray("stop\r");
    QTest::newRow("CR LF") << "stop" << int(console::LineEnd::CRLF) << QByteArray()
                           << QByteArray("stop\r\n");
}

void TstConsole::sentBytes()
{
    QFETCH(QString, line);
    QFETCH(int, choice);
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, bytes);
    QCOMPARE(console::lineBytes(console::withoutPrompt(line), console::LineEnd(choice),
                                console::endsWithPrompt(received)),
             bytes);
}

void TstConsole::history()
{
    console::History h;
    QString e;
    QVERIFY(!h.older(QStringLiteral("typed"), &e));
    for (const char *line : {"a", "b", "b", "", "  ", "c", "b"})
        h.add(QString::fromLatin1(line));
    QCOMPARE(h.entries(), (QStringList{"a", "b", "c", "b"}));
    QStringList walk;
    while (h.older(QStringLiteral("draft"), &e))
        walk << e;
    QCOMPARE(walk, (QStringList{"b", "c", "b", "a"}));
    walk.clear();
    while (h.newer(&e))
        walk << e;
    QCOMPARE(walk, (QStringList{"b", "c", "b", "draft"}));
    for (int i = 0; i < 1500; ++i)
        h.add(QString::number(i));
    QCOMPARE(h.entries().size(), console::History::kMaxEntries);
    QCOMPARE(h.entries().first(), QStringLiteral("500"));
}

void TstConsole::enterKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
    QTest::newRow("Shift+keypad Enter")
        << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier);
    QTest::newRow("Ctrl+keypad Enter")
        << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier);
    QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier);
}

void TstConsole::enterKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    openConsole(w);
    sim.clearReceived();
    QTest::keyClicks(w->Memo, QStringLiteral("a=1"));
    QTest::keyClick(w->Memo, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    typeLine(w, QStringLiteral("b=2"));
    // The command loop gets each line as typed, ended by a line feed.
    QCOMPARE(settled(sim, QByteArray("a=1\nb=2\n")), QByteArray("a=1\nb=2\n"));
    QVERIFY(!w->Memo->toPlainText().contains(QChar::LineSeparator));
    QCOMPARE(w.memo().mid(0, 2), (QStringList{"a=1", "b=2"}));
}

void TstConsole::simulatorInterpreter()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    openConsole(w);
    sim.clearReceived();
    typeLine(w, QStringLiteral("Toggle"));
    QTRY_VERIFY(w.memo().contains(QStringLiteral("Toggling")));
    enterInterpreter(w);
    QCOMPARE(w.memo().count(QStringLiteral("MicroPython on VRT52000 waveform generator")), 1);
    QCOMPARE(settled(sim, QByteArray("Toggle\nexit\n")), QByteArray("Toggle\nexit\n"));

    // Typed after the prompt: sent without it, ended by CR; the echo shows no second time.
    sim.clearReceived();
    typeLine(w, QStringLiteral("x = 1"));
    QTRY_COMPARE(w.memo().mid(w.memo().size() - 2), (QStringList{">>> x = 1", ">>> "}));
    typeLine(w, QStringLiteral("while True: pass"));
    QTRY_COMPARE(w.memo().last(), QStringLiteral("... "));
    QTest::keyClick(w->Memo, Qt::Key_Return);
    QTRY_VERIFY(sim.events().contains(QStringLiteral("running")));
    QCOMPARE(sim.received(), QByteArray("x = 1\rwhile True: pass\r\r"));

    // Ctrl-C with a selection copies and sends nothing; without one it interrupts.
    QTextCursor c = w->Memo->textCursor();
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    w->Memo->setTextCursor(c);
    QTest::keyClick(w->Memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), c.selectedText());
    QCOMPARE(settled(sim, QByteArray("x = 1\rwhile True: pass\r\r")),
             QByteArray("x = 1\rwhile True: pass\r\r"));
    w->Memo->moveCursor(QTextCursor::End);
    QTest::keyClick(w->Memo, Qt::Key_C, Qt::ControlModifier);
    QTRY_VERIFY(sim.events().contains(QStringLiteral("interrupt")));
    QTRY_COMPARE(w.memo().last(), QStringLiteral(">>> "));
    QVERIFY(w.memo().contains(QStringLiteral("KeyboardInterrupt: ")));

    // History: Up and Down on the last line recall the lines sent, Down past the newest
    // brings back what was being typed; after the prompt only.
    QTest::keyClicks(w->Memo, QStringLiteral("draft"));
    QStringList seen;
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down,
                        Qt::Key_Down}) {
        QTest::keyClick(w->Memo, key);
        seen << w.memo().last();
    }
    QCOMPARE(seen, (QStringList{">>> while True: pass", ">>> x = 1", ">>> Toggle", ">>> Toggle",
                                ">>> x = 1", ">>> while True: pass", ">>> draft"}));
    QTest::keyClick(w->Memo, Qt::Key_Up);
    QTest::keyClick(w->Memo, Qt::Key_Up);
    sim.clearReceived();
    QTest::keyClick(w->Memo, Qt::Key_Return);
    QCOMPARE(waitForBytes(sim, 6), QByteArray("x = 1\r"));
    // Elsewhere Up moves the caret.
    w->Memo->moveCursor(QTextCursor::End);
    const int lastBlock = w->Memo->textCursor().blockNumber();
    w->Memo->moveCursor(QTextCursor::Up);
    QVERIFY(w->Memo->textCursor().blockNumber() < lastBlock);
    QTest::keyClick(w->Memo, Qt::Key_Up);
    QVERIFY(w->Memo->textCursor().blockNumber() < lastBlock - 1);

    // Ctrl-D reboots into the command loop, which gets LF-ended lines again.
    w->Memo->moveCursor(QTextCursor::End);
    QTRY_COMPARE(w.memo().last(), QStringLiteral(">>> "));
    sim.clearReceived();
    QTest::keyClick(w->Memo, Qt::Key_D, Qt::ControlModifier);
    QTRY_VERIFY(w.memo().contains(QStringLiteral("VRT52000 waveform generator ready")));
    // Typing after a line that has ended starts a line of its own.
    typeLine(w, QStringLiteral("stop"));
    QCOMPARE(w.memo().mid(w.memo().size() - 3, 2),
             (QStringList{"VRT52000 waveform generator ready", "stop"}));
    QCOMPARE(settled(sim, QByteArray("\x04stop\n")), QByteArray("\x04stop\n"));
    QCOMPARE(sim.events().mid(0, 2), (QStringList{"soft reboot", "stop"}));
    QVERIFY(w.errors.isEmpty());
}

void TstConsole::commandsWaitForTheCommandLoop()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    openConsole(w);
    enterInterpreter(w);
    sim.clearReceived();
    // At MicroPython's prompt a command would be typed into the interpreter: the window's
    // commands are refused out loud, and the panel keeps the rate in force.
    w->Preset_ComboBox->setCurrentIndex(1);
    QTest::mouseClick(w->run_Button, Qt::LeftButton);
    QCOMPARE(settled(sim, QByteArray(), 50), QByteArray());
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().startsWith(QStringLiteral(
                 "Not sent: set_clock 1.400e9: the instrument is at MicroPython's prompt")),
             qPrintable(w.errors.first()));
    QVERIFY(w.memo().last().startsWith(QStringLiteral("Not sent: run: the instrument is at")));
    QCOMPARE(w->Preset_ComboBox->currentIndex(), 0);
    // Back in the command loop, they go out again.
    w->Memo->moveCursor(QTextCursor::End);
    QTest::keyClick(w->Memo, Qt::Key_D, Qt::ControlModifier);
    QTRY_VERIFY(w.memo().contains(QStringLiteral("VRT52000 waveform generator ready")));
    sim.clearReceived();
    w->Preset_ComboBox->setCurrentIndex(1);
    QCOMPARE(waitForBytes(sim, 23), QByteArray("set_clock 2 560 0 2095\n"));
}

void TstConsole::lineEndChoice()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    openConsole(w);
    enterInterpreter(w);
    QCOMPARE(w->LineEnd_ComboBox->currentText(), QStringLiteral("Auto"));
    QCOMPARE(w->LineEnd_ComboBox->count(), 4);
    sim.clearReceived();
    for (const char *choice : {"LF", "CR LF", "CR", "Auto"}) {
        w->LineEnd_ComboBox->setCurrentText(choice);
        w->Memo->moveCursor(QTextCursor::End);
        typeLine(w, QStringLiteral("1"));
        QTest::qWait(30);
    }
    QCOMPARE(settled(sim, QByteArray("1\n1\r\n1\r1\r")), QByteArray("1\n1\r\n1\r1\r"));
}

void TstConsole::saveLog()
{
    Window w;
    w->LogLine(QStringLiteral("first"));
    w->LogLine(QStringLiteral("\u00b5s and \u20ac"));
    w->Status_Memo->addLine(QStringLiteral("WriteCount = 7"));
    const QString dir = w.fx.dir();
    writeFile(dir + QStringLiteral("/old.log"), "old contents\n");
    for (MemoEdit *memo : {w->Memo, w->Status_Memo}) {
        const QString path = dir + QStringLiteral("/") + memo->objectName() + ".log";
        memo->saveChooser = [path](QWidget *) { return path; };
        std::unique_ptr<QMenu> menu(memo->createLogMenu());
        QAction *save = menuAction(menu.get(), QStringLiteral("Save Log As\u2026"));
        QVERIFY(save);
        save->trigger();
        QCOMPARE(readFile(path), memo->toPlainText().toUtf8());
    }
    QCOMPARE(readFile(dir + "/Memo.log"), QByteArray("\nfirst\n\xc2\xb5s and \xe2\x82\xac"));
    // Cancelled: nothing written. A folder that cannot take the file: the operator is told
    // and the old file stays whole.
    w->Memo->saveChooser = [](QWidget *) { return QString(); };
    std::unique_ptr<QMenu> menu(w->Memo->createLogMenu());
    menuAction(menu.get(), QStringLiteral("Save Log As\u2026"))->trigger();
    QVERIFY(w.errors.isEmpty());
    {
        Unprivileged user;
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
        w->Memo->saveChooser = [dir](QWidget *) { return dir + QStringLiteral("/old.log"); };
        menuAction(menu.get(), QStringLiteral("Save Log As\u2026"))->trigger();
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().contains(QStringLiteral("old.log")), qPrintable(w.errors.first()));
    QCOMPARE(readFile(dir + QStringLiteral("/old.log")), QByteArray("old contents\n"));
}

void TstConsole::timeStamps()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    openConsole(w);
    enterInterpreter(w);
    sim.send("\r\nbefore\r\n");
    QTRY_VERIFY(w.memo().contains(QStringLiteral("before")));
    std::unique_ptr<QMenu> menu(w->Memo->createLogMenu());
    QAction *stamps = menuAction(menu.get(), QStringLiteral("Show Time Stamps"));
    QVERIFY(stamps && stamps->isCheckable() && !stamps->isChecked());
    stamps->trigger();
    std::unique_ptr<QMenu> statusMenu(w->Status_Memo->createLogMenu());
    menuAction(statusMenu.get(), QStringLiteral("Show Time Stamps"))->trigger();
    sim.send("after\r\n>>> ");
    QTRY_VERIFY(w.memo().last().endsWith(QStringLiteral(">>> ")));
    const QStringList lines = w.memo();
    const qsizetype after = lines.size() - 2;
    QVERIFY2(kStamp.match(lines.at(after)).hasMatch(), qPrintable(lines.at(after)));
    QCOMPARE(lines.at(after).mid(13), QStringLiteral("after"));
    QCOMPARE(lines.at(after - 1), QStringLiteral("before"));
    // The stamp is the log's, not the operator's: it is not sent.
    sim.clearReceived();
    typeLine(w, QStringLiteral("y = 2"));
    QCOMPARE(waitForBytes(sim, 6), QByteArray("y = 2\r"));
    QTRY_VERIFY(!w.status().filter(QStringLiteral("WriteCount = 6")).isEmpty());
    const QString written = w.status().filter(QStringLiteral("WriteCount = 6")).last();
    QVERIFY2(kStamp.match(written).hasMatch(), qPrintable(written));
    // Off again: lines come plain.
    stamps->trigger();
    sim.send("\r\nplain\r\n");
    QTRY_VERIFY(w.memo().contains(QStringLiteral("plain")));
}

void TstConsole::realInterpreter()
{
    Window w;
    MicroPythonRelay relay;
    const QString error = relay.start(w.fx.portPath(QStringLiteral("COM1")));
    if (!error.isEmpty())
        QFAIL(qPrintable(error));
    w.fx.writeRecord("SN0001\r\nCOM1\r\n");
    openConsole(w);

    // The command loop first: the line goes out LF-ended and is answered.
    typeLine(w, QStringLiteral("Toggle"));
    QTRY_VERIFY(w.memo().contains(QStringLiteral("Toggling")));
    QTest::mouseClick(w->MicroPython_Button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.memo().isEmpty() && w.memo().last() == QStringLiteral(">>> "),
                             10000);
    QVERIFY2(w.memo().filter(QRegularExpression(QStringLiteral("^MicroPython v1\\.27\\.0 on .+")))
                     .size() == 1,
             qPrintable(w.memo().join(QLatin1Char('\n'))));
    QCOMPARE(w.memo().filter(QStringLiteral("Type \"help()\" for more information.")).size(), 1);

    // A statement typed after the prompt the interpreter sent, and one typed on a line of its
    // own once the log was cleared: both run.
    typeLine(w, QStringLiteral("print(6*7)"));
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().contains(QStringLiteral("42")), 10000);
    QTRY_COMPARE(w.memo().last(), QStringLiteral(">>> "));
    QTest::mouseClick(w->BClearMemo, Qt::LeftButton);
    w->Memo->setFocus();
    typeLine(w, QStringLiteral("print(5+6)"));
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().contains(QStringLiteral("11")), 10000);
    QTRY_COMPARE(w.memo().last(), QStringLiteral(">>> "));
    typeLine(w, QStringLiteral("s = 'ab' * 3"));
    typeLine(w, QStringLiteral("print(len(s), s)"));
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().contains(QStringLiteral("6 ababab")), 10000);
    QTRY_COMPARE(w.memo().last(), QStringLiteral(">>> "));

    // A block typed as at any terminal: the interpreter indents each line of the body itself,
    // and only what the operator typed after that indent goes out.
    typeLine(w, QStringLiteral("for i in range(2):"));
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().last().startsWith(QStringLiteral("...     ")), 10000);
    typeLine(w, QStringLiteral("a=i*10"));
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().last() == QStringLiteral("...     "), 10000);
    typeLine(w, QStringLiteral("print(a+1)"));
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().last() == QStringLiteral("...     "), 10000);
    // MicroPython keeps indenting after a line of its indent alone; as at a terminal, Enter on
    // the indent again, then on the bare prompt, ends the block.
    for (int enter = 0; enter < 3 && w.memo().last() != QLatin1String(">>> "); ++enter) {
        const int lines = int(w.memo().size());
        typeLine(w, QString());
        QTRY_VERIFY_WITH_TIMEOUT(w.memo().size() > lines, 10000);
        QTest::qWait(200);
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().last() == QStringLiteral(">>> "), 10000);
    QVERIFY2(w.memo().mid(w.memo().size() - 3) == (QStringList{"1", "11", ">>> "}),
             qPrintable(w.memo().join('\n')));

    const QString log = w->Memo->toPlainText();
    QVERIFY2(!log.contains(QStringLiteral("Error")), qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("print(5+6)")), 1);
    QCOMPARE(log.count(QStringLiteral("print(len(s), s)")), 1);
    QCOMPARE(log.count(QStringLiteral("a=i*10")), 1);
    QCOMPARE(w.memo().mid(0, 2), (QStringList{"print(5+6)", "11"}));
    QCOMPARE(relay.replBytes(),
             QByteArray("print(6*7)\rprint(5+6)\rs = 'ab' * 3\rprint(len(s), s)\r"
                        "for i in range(2):\ra=i*10\rprint(a+1)\r\r\r\r"));
    QCOMPARE(relay.log().first(), (QPair<QString, QByteArray>("command", "get_model")));
    QVERIFY(relay.log().contains(QPair<QString, QByteArray>("command", "Toggle")));

    // A pasted block runs line by line, each line sent at its prompt.
    const qsizetype sentBefore = relay.replBytes().size();
    pasteAndEnter(w, QStringLiteral("b = 2\nc = 3\nprint(b * c + 1)"));
    QTRY_VERIFY_WITH_TIMEOUT(w.memo().contains(QStringLiteral("7")), 10000);
    QTRY_COMPARE(w.memo().last(), QStringLiteral(">>> "));
    QCOMPARE(relay.replBytes().mid(sentBefore), QByteArray("b = 2\rc = 3\rprint(b * c + 1)\r"));
    QCOMPARE(w.memo().mid(w.memo().size() - 5),
             (QStringList{">>> b = 2", ">>> c = 3", ">>> print(b * c + 1)", "7", ">>> "}));
    QVERIFY(w.errors.isEmpty());
}

void TstConsole::recallKeepsReceivedLines()
{
    // The caret ends up after a reply; Up must not write the recalled line over it.
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    openConsole(w);
    sim.clearReceived();
    typeLine(w, QStringLiteral("get_sn"));
    QTRY_COMPARE(w.memo().last(), QStringLiteral("SN0001"));
    QTest::keyClick(w->Memo, Qt::Key_Up);
    QCOMPARE(w.memo().mid(w.memo().size() - 2), (QStringList{"SN0001", "get_sn"}));
    QTest::keyClick(w->Memo, Qt::Key_Return);
    QTRY_COMPARE(w.memo().count(QStringLiteral("SN0001")), 2);
    QCOMPARE(sim.received(), QByteArray("get_sn\nget_sn\n"));
    // Down past the newest leaves an empty line, not the reply.
    QTest::keyClick(w->Memo, Qt::Key_Up);
    QTest::keyClick(w->Memo, Qt::Key_Down);
    QCOMPARE(w.memo().last(), QString());
}

void TstConsole::typedLineOnly_data()
{
    QTest::addColumn<int>("flood"); // bytes a second the instrument sends unasked
    QTest::newRow("Enter on the reply") << 0;
    // About 13 lines a second: a few arrive between the keys.
    QTest::newRow("typed while lines arrive") << 200;
}

void TstConsole::typedLineOnly()
{
    // What goes out is what the operator typed, never the instrument's own words, however they
    // arrive between the keys.
    QFETCH(int, flood);
    SimInstrument::Options options;
    options.floodBytesPerSec = flood;
    Window w;
    SimInstrument &sim = w.recordedInstrument(options);
    openConsole(w);
    sim.clearReceived();
    for (const QChar c : QStringLiteral("get_sn")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w->Memo, &press);
        if (flood > 0) {
            const qsizetype lines = w.memo().size();
            QTRY_VERIFY(w.memo().size() > lines);
        }
    }
    // The typed characters stay together, after every received line.
    QCOMPARE(w.memo().last(), QStringLiteral("get_sn"));
    QTest::keyClick(w->Memo, Qt::Key_Return);
    QTRY_VERIFY(w.memo().contains(QStringLiteral("SN0001")));
    QVERIFY2(w.memo().contains(QStringLiteral("get_sn")), qPrintable(w.memo().join('\n')));
    // Enter on the reply sends the line end alone.
    QTest::keyClick(w->Memo, Qt::Key_Return);
    QCOMPARE(settled(sim, QByteArray("get_sn\n\n")), QByteArray("get_sn\n\n"));
    QVERIFY(w.errors.isEmpty());
}

void TstConsole::pastedBlock_data()
{
    QTest::addColumn<bool>("interpreter"); // at MicroPython's prompt, else in the command loop
    QTest::addColumn<int>("delay");        // the instrument answers this many ms late
    QTest::addColumn<QString>("enter");    // the line end chosen for Enter
    QTest::addColumn<QString>("paste");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("shown"); // the last lines of Memo
    QTest::addColumn<QString>("said");      // what the console says; empty: nothing

    QTest::newRow("three lines") << true << 0 << "Auto"
                                 << "a = 1\nb = 2\nc = 3" << QByteArray("a = 1\rb = 2\rc = 3\r")
                                 << QStringList{">>> a = 1", ">>> b = 2", ">>> c = 3", ">>> "}
                                 << QString();
    QTest::newRow("LF chosen: the lines still end as Auto chooses")
        << true << 0 << "LF"
        << "a = 1\nb = 2" << QByteArray("a = 1\rb = 2\r")
        << QStringList{">>> a = 1", ">>> b = 2", ">>> "} << QString();
    QTest::newRow("each after its prompt")
        << true << 300 << "Auto"
        << "a = 1\nb = 2\nc = 3" << QByteArray("a = 1\rb = 2\rc = 3\r")
        << QStringList{">>> a = 1", ">>> b = 2", ">>> c = 3", ">>> "} << QString();
    QTest::newRow("Windows line ends, a prompt copied along")
        << true << 0 << "Auto"
        << "a = 1\r\n>>> b = 2\r\n"
        << QByteArray("a = 1\rb = 2\r\r") << QStringList{">>> a = 1", ">>> b = 2", ">>> ", ">>> "}
        << QString();
    // Line by line MicroPython's editor would indent every line after the first once more.
    // The echoing REPL knows no paste mode: the Ctrl-D that ends it reboots it.
    QTest::newRow("a block goes whole, in paste mode")
        << true << 0 << "Auto"
        << "for i in range(2):\n    print(i)\n"
        << QByteArray("\x05"
                      "for i in range(2):\r    print(i)\r\x04")
        << QStringList{"VRT52000 waveform generator ready"} << QString();
    QTest::newRow("the command loop gives no prompt")
        << false << 0 << "Auto"
        << "get_sn\nget_model" << QByteArray() << QStringList{"get_sn", "get_model"}
        << "Not sent: lines go out one after another only at MicroPython's prompt";
    const QString ctrlD(QChar(0x04));
    QTest::newRow("a control character")
        << true << 0 << "Auto"
        << "a = 1\n" + ctrlD + "b = 2" << QByteArray() << QStringList{"a = 1", ctrlD + "b = 2"}
        << "Not sent: line 2 holds the control character 0x04.";
    QTest::newRow("Ctrl-C while lines wait")
        << true << 0 << "Auto"
        << "while True: pass\n\nx = 1" << QByteArray("while True: pass\r\r\x03")
        << QStringList{"KeyboardInterrupt: ", ">>> "} << "1 line not sent: interrupted.";
    QTest::newRow("the prompt does not come")
        << true << 0 << "Auto"
        << "while True: pass\n\nx = 1" << QByteArray("while True: pass\r\r")
        << QStringList{">>> while True: pass", "... ", "",
                       "1 line not sent: no prompt came from MicroPython within 5 s."}
        << "1 line not sent: no prompt came from MicroPython within 5 s.";
}

void TstConsole::pastedBlock()
{
    // A paste of several lines goes out a line at a time, each once MicroPython's prompt for it
    // has come, with the line end Auto chooses then; or nothing goes and the console says why.
    QFETCH(bool, interpreter);
    QFETCH(int, delay);
    QFETCH(QString, enter);
    QFETCH(QString, paste);
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, shown);
    QFETCH(QString, said);
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    openConsole(w);
    if (interpreter)
        enterInterpreter(w);
    w->LineEnd_ComboBox->setCurrentText(enter);
    w->Memo->setFocus();
    sim.setReplyDelayMs(delay);
    sim.clearReceived();
    pasteAndEnter(w, paste);
    if (sent.endsWith('\x03')) {
        QTRY_VERIFY(sim.events().contains(QStringLiteral("running")));
        QTest::keyClick(w->Memo, Qt::Key_C, Qt::ControlModifier);
    }
    if (delay > 0) {
        // The next line waits for the prompt that the first one brings.
        const QByteArray firstLine = sent.left(sent.indexOf('\r') + 1);
        QTRY_COMPARE(sim.received(), firstLine);
        QTest::qWait(delay / 2);
        QCOMPARE(sim.received(), firstLine);
    }
    if (!said.isEmpty())
        QTRY_VERIFY2_WITH_TIMEOUT(w.memo().join('\n').contains(said),
                                  qPrintable(w.memo().join('\n')), 8000);
    QTRY_COMPARE(sim.received(), sent);
    QTRY_COMPARE(w.memo().mid(w.memo().size() - shown.size()), shown);
    QCOMPARE(settled(sim, sent, 100), sent);
    if (said.isEmpty())
        QVERIFY2(!w.memo().join('\n').contains(QStringLiteral("not sent"), Qt::CaseInsensitive),
                 qPrintable(w.memo().join('\n')));
    QVERIFY(w.errors.isEmpty());
}

void TstConsole::completion_data()
{
    QTest::addColumn<QString>("before"); // a line run first
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("completed"); // the input after Tab
    QTest::addColumn<QString>("more");      // typed after it, then Enter
    QTest::addColumn<QString>("listed");    // a choice MicroPython lists; empty: none
    QTest::addColumn<QString>("output");    // a line the run shows
    QTest::newRow("one choice") << QString() << "impo"
                                << "import "
                                << "os" << QString() << QString();
    QTest::newRow("several choices") << "import os"
                                     << "os."
                                     << "os."
                                     << "getcwd()"
                                     << "listdir"
                                     << "'/'";
    QTest::newRow("the completed part changed before Enter")
        << "x_long_name = 5"
        << "x_lo"
        << "x_long_name"
        << "\b\b\b\b\b\b\b\b\b\b\b7*6" << QString() << "42";
}

void TstConsole::completion()
{
    // Tab at MicroPython's prompt: MicroPython completes the line so far, as at its own
    // terminal, and the line then runs as it shows.
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, completed);
    QFETCH(QString, more);
    QFETCH(QString, listed);
    QFETCH(QString, output);
    Window w;
    w.recordedInstrument(realMicroPython());
    openConsole(w);
    enterInterpreter(w);
    if (!before.isEmpty()) {
        typeLine(w, before);
        QTRY_COMPARE(w.memo().last(), QStringLiteral(">>> "));
    }
    typeText(w, typed);
    QTest::keyClick(w->Memo, Qt::Key_Tab);
    QCOMPARE(w->Memo->input(), completed);
    QCOMPARE(w.memo().last(), QStringLiteral(">>> ") + completed);
    if (!listed.isEmpty())
        QVERIFY2(w.memo().filter(listed).size() == 1, qPrintable(w.memo().join('\n')));
    for (const QChar c : more) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(w->Memo, Qt::Key_Backspace);
        else
            typeText(w, QString(c));
    }
    QTest::keyClick(w->Memo, Qt::Key_Return);
    QTRY_COMPARE(w.memo().last(), QStringLiteral(">>> "));
    const QString shown = w.memo().join('\n');
    QVERIFY2(!shown.contains(QStringLiteral("Error")), qPrintable(shown));
    if (!output.isEmpty())
        QVERIFY2(w.memo().contains(output), qPrintable(shown));
    QVERIFY(w.errors.isEmpty());
}

void TstConsole::controlKeysAtThePrompt()
{
    Window w;
    w.recordedInstrument(realMicroPython());
    openConsole(w);
    // At the command loop Ctrl-A selects, as in any text area, and nothing goes out.
    w->LogLine(QStringLiteral("a line"));
    QTest::keyClick(w->Memo, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w->Memo->textCursor().selectedText(), QStringLiteral("a line"));
    enterInterpreter(w);
    // At the prompt Ctrl-A, Ctrl-B and Ctrl-E reach MicroPython as its help() describes.
    QTest::keyClick(w->Memo, Qt::Key_A, Qt::ControlModifier);
    QTRY_COMPARE(w->Serial->mode(), InstrumentMode::RawRepl);
    QVERIFY(w.memo().contains(QStringLiteral("raw REPL; CTRL-B to exit")));
    QTest::keyClick(w->Memo, Qt::Key_B, Qt::ControlModifier);
    QTRY_COMPARE(w->Serial->mode(), InstrumentMode::Prompt);
    QTest::keyClick(w->Memo, Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(
        w.memo().contains(QStringLiteral("paste mode; Ctrl-C to cancel, Ctrl-D to finish")));
    typeLine(w, QStringLiteral("if True:"));
    typeLine(w, QStringLiteral("    print('pasted')"));
    QTest::keyClick(w->Memo, Qt::Key_D, Qt::ControlModifier);
    QTRY_VERIFY(w.memo().contains(QStringLiteral("pasted")));
    QTRY_COMPARE(w->Serial->mode(), InstrumentMode::Prompt);
    // Selecting all has a key of its own.
    QTest::keyClick(w->Memo, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w->Memo->textCursor().selectedText().size(), w->Memo->toPlainText().size());
    QVERIFY(w.errors.isEmpty());
}

void TstConsole::outputAsPrinted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown"); // consecutive lines of the log
    QTest::newRow("blanks at both ends") << QStringLiteral("print('   three spaces|  ')")
                                         << QStringList{"   three spaces|  ", ">>> "};
    QTest::newRow("an empty line")
        << QStringLiteral("print('a\\n\\nb')") << QStringList{"a", "", "b", ">>> "};
    QTest::newRow("a traceback's indent")
        << QStringLiteral("1/0")
        << QStringList{
               "Traceback (most recent call last):", "  File \"<stdin>\", line 1, in <module>",
               "ZeroDivisionError: divide by zero", ">>> "};
}

void TstConsole::outputAsPrinted()
{
    // What MicroPython prints is shown as printed, every blank and empty line kept.
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    Window w;
    w.recordedInstrument(realMicroPython());
    openConsole(w);
    enterInterpreter(w);
    typeLine(w, typed);
    QTRY_VERIFY2(w.memo().size() >= shown.size() &&
                     w.memo().mid(w.memo().size() - shown.size()) == shown,
                 qPrintable(w.memo().join(QLatin1Char('|'))));
    QVERIFY(w.errors.isEmpty());
}

void TstConsole::cancelledLineIsDropped()
{
    // Ctrl-C at the prompt drops the line MicroPython holds; the console drops it too, or the
    // next Enter would send it to whatever listens then (after Ctrl-D, the command loop).
    Window w;
    SimInstrument &sim = w.recordedInstrument(realMicroPython());
    openConsole(w);
    enterInterpreter(w);
    typeText(w, QStringLiteral("impo"));
    QTest::keyClick(w->Memo, Qt::Key_Tab);
    QCOMPARE(w->Memo->input(), QStringLiteral("import "));
    QTest::keyClick(w->Memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(w->Memo->input(), QString());
    QTRY_COMPARE(w->Serial->mode(), InstrumentMode::Prompt);
    QTest::keyClick(w->Memo, Qt::Key_D, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(w->Serial->mode(), InstrumentMode::CommandLoop, 10000);
    sim.clearReceived();
    QTest::keyClick(w->Memo, Qt::Key_Return);
    const QByteArray sent = settle(sim, 100);
    QVERIFY2(!sent.contains("impo"), sent.constData());
    QVERIFY(w.errors.isEmpty());
}

void TstConsole::pasteKeepsIndents()
{
    // A function with a nested loop, pasted whole: line by line MicroPython's editor would
    // indent each line after "def" and "for" once more and the block would not compile.
    Window w;
    w.recordedInstrument(realMicroPython());
    openConsole(w);
    enterInterpreter(w);
    pasteAndEnter(w, QStringLiteral("def f(n):\n    for i in range(n):\n        print('line', i)\n"
                                    "    print('done')\n\nf(2)\n"));
    QTRY_VERIFY2(w.memo().contains(QStringLiteral("done")), qPrintable(w.memo().join('\n')));
    const QStringList shown = w.memo();
    QVERIFY(shown.contains(QStringLiteral("line 0")) && shown.contains(QStringLiteral("line 1")));
    QVERIFY2(!shown.join('\n').contains(QStringLiteral("Error")), qPrintable(shown.join('\n')));
    QTRY_COMPARE(w.memo().last(), QStringLiteral(">>> "));
    QVERIFY(w.errors.isEmpty());
}

void TstConsole::simulatorRepl_data()
{
    QTest::addColumn<bool>("micropython");
    QTest::addColumn<QByteArray>("answer"); // to print(1+1), between its echo and the prompt
    QTest::newRow("echo") << false << QByteArray();
    QTest::newRow("MicroPython") << true << QByteArray("2\r\n");
}

void TstConsole::simulatorRepl()
{
    QFETCH(bool, micropython);
    QFETCH(QByteArray, answer);
    SimFixture fx;
    SimInstrument::Options o;
    if (micropython) {
        o.node = QStandardPaths::findExecutable(QStringLiteral(VRT520_NODE));
        o.micropythonDir = QStringLiteral(VRT520_MICROPYTHON_DIR);
        const QString missing = SimInstrument::micropythonMissing(o.node, o.micropythonDir);
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
    }
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    const int fd = ::open(QFile::encodeName(sim.slavePath()).constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    QByteArray got;
    // Writes, then reads until the text ends as given (or 10 s, the interpreter's loading).
    auto talk = [&](const QByteArray &bytes, const QByteArray &end) {
        got.clear();
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        QElapsedTimer t;
        t.start();
        char buf[512];
        while (!got.endsWith(end) && t.elapsed() < 10000) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else
                QTest::qWait(5);
        }
        QVERIFY2(got.endsWith(end), got.constData());
    };
    talk("exit\n", "MicroPython on VRT52000 waveform generator\r\n>>> ");
    talk("print(1+1)\r", ">>> ");
    QCOMPARE(got, "print(1+1)\r\n" + answer + ">>> ");
    // Ctrl-D: back to the command loop, which answers its commands again.
    talk("\x04", "MPY: soft reboot\r\nVRT52000 waveform generator ready\r\n");
    talk("get_sn\n", "SN0001\r\n");
    QCOMPARE(got, QByteArray("SN0001\r\n"));
}

QTEST_MAIN(TstConsole)
#include "tst_console.moc"
