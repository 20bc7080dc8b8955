// The REPL view's MicroPython tools, Run File… and the Files dialog, clicked in the window
// against the simulated instrument's real MicroPython.
#include "filesdialog.h"
#include "windowfixture.h"

#include <QStandardPaths>
#include <QTableWidget>
#include <QtTest>

namespace {
// The window on the REPL view with the port open, and what the file dialogs answer.
struct Tools
{
    explicit Tools(SimInstrument::Options options = withMicroPython())
        : sim(w.recordedInstrument(options))
    {
        w->fileChooser = [this](QWidget *parent, const QString &, const QString &, bool) {
            asker = parent;
            return chosen;
        };
        w->confirm = [](const QString &) { return true; };
        w->show();
        if (!QTest::qWaitForWindowExposed(w.window.get()))
            qFatal("the window did not show");
        QTRY_VERIFY(!w->Serial_Panel->isVisible()); // start-up done
        w->REPL_PanelMouseDown();
    }
    QString path(const QString &name) const { return w.fx.dir() + QLatin1Char('/') + name; }
    QString log() const { return w.memo().join(QLatin1Char('\n')); }
    // The end of the log, for a failure's message.
    QString tail() const
    {
        return w.memo().mid(qMax(0, w.memo().size() - 6)).join(QLatin1Char('\n'));
    }
    FilesDialog *openFiles()
    {
        QTest::mouseClick(w->Files_Button, Qt::LeftButton);
        return w->filesDialog();
    }
    // The size the Files dialog lists for `name`, or -1.
    qint64 listed(const QString &name) const
    {
        for (const auto &e : w.window->filesDialog()->entries())
            if (e.name == name)
                return e.size;
        return -1;
    }
    void put(const QString &local)
    {
        chosen = path(local);
        QTest::mouseClick(w->filesDialog()->Put_Button, Qt::LeftButton);
    }

    Window w;
    SimInstrument &sim;
    QString chosen;
    QWidget *asker = nullptr; // the window the last file dialog belonged to
};
} // namespace

class TstReplTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runFile_data();
    void runFile();
    void stoppingARunningFile_data();
    void stoppingARunningFile();
    void putGetDelete();
    void refusedWhileBusy();
    void cancelledTransfersLeaveBothSidesWhole();
};

void TstReplTools::initTestCase()
{
    const SimInstrument::Options o = withMicroPython();
    const QString missing = SimInstrument::micropythonMissing(o.node, o.micropythonDir);
    if (!missing.isEmpty())
        QFAIL(qPrintable(missing));
}

void TstReplTools::runFile_data()
{
    QTest::addColumn<bool>("atPrompt"); // where the instrument is: its prompt, or its command loop
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("shown"); // lines Memo shows, in this order
    QTest::addColumn<QString>("said");      // the log's last word on it; empty: none
    QTest::addColumn<int>("flood");         // bytes a second the instrument prints unasked
    const QByteArray loops =
        "def f(n):\n    for i in range(n):\n        print('line', i)\n\nf(2)\nprint('end')\n";
    QTest::newRow("from the command loop")
        << false << loops << QStringList{"line 0", "line 1", "end"} << QString() << 0;
    QTest::newRow("at the prompt")
        << true << loops << QStringList{"line 0", "line 1", "end", ">>> "} << QString() << 0;
    QTest::newRow("an exception") << true << QByteArray("print('half')\nraise ValueError('no')\n")
                                  << QStringList{"half", "ValueError: no"}
                                  << QStringLiteral("ended with an exception") << 0;
    // Its lines never fall quiet and come between the file's: the run still ends.
    QTest::newRow("a printing instrument")
        << false << loops << QStringList{"line 0", "line 1", "end"} << QString() << 5000;
}

void TstReplTools::runFile()
{
    QFETCH(bool, atPrompt);
    QFETCH(QByteArray, script);
    QFETCH(QStringList, shown);
    QFETCH(QString, said);
    QFETCH(int, flood);
    SimInstrument::Options o = withMicroPython();
    o.floodBytesPerSec = flood;
    Tools t(o);
    QTest::mouseClick(t.w->Open_COM_Button, Qt::LeftButton);
    if (atPrompt) {
        QTest::mouseClick(t.w->MicroPython_Button, Qt::LeftButton);
        QTRY_COMPARE(t.w.memo().last(), QStringLiteral(">>> "));
    }
    writeFile(t.path(QStringLiteral("measure.py")), script);
    t.chosen = t.path(QStringLiteral("measure.py"));
    QTest::mouseClick(t.w->Run_File_Button, Qt::LeftButton);
    const QStringList memo = t.w.memo();
    qsizetype at = memo.indexOf(QStringLiteral("Run File measure.py on COM1:"));
    QVERIFY2(at >= 0, qPrintable(t.tail()));
    for (const QString &line : shown) {
        at = memo.indexOf(line, at + 1);
        QVERIFY2(at >= 0, qPrintable(line + QStringLiteral(" not in order in:\n") + t.log()));
    }
    if (said.isEmpty())
        QVERIFY2(!t.log().contains(QStringLiteral("Run File measure.py: ")), qPrintable(t.tail()));
    else
        QVERIFY2(t.log().contains(QStringLiteral("Run File measure.py: ") + said),
                 qPrintable(t.tail()));
    // Left where it was found.
    QCOMPARE(t.w->Serial->mode(), atPrompt ? InstrumentMode::Prompt : InstrumentMode::CommandLoop);
    QVERIFY(t.w.errors.isEmpty());
}

void TstReplTools::stoppingARunningFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("closes"); // the window closes once the instrument is back
    QTest::newRow("Cancel") << QStringLiteral("cancel") << false;
    QTest::newRow("Esc") << QStringLiteral("esc") << false;
    QTest::newRow("EXIT") << QStringLiteral("exit") << true;
    QTest::newRow("closing the window") << QStringLiteral("close") << true;
}

void TstReplTools::stoppingARunningFile()
{
    // A file that never ends, on an instrument that prints unasked too: each way out stops
    // it, and the instrument is back at its command loop.
    QFETCH(QString, how);
    QFETCH(bool, closes);
    SimInstrument::Options o = withMicroPython();
    o.floodBytesPerSec = 2000;
    Tools t(o);
    QTest::mouseClick(t.w->Open_COM_Button, Qt::LeftButton);
    writeFile(t.path(QStringLiteral("ticks.py")),
              "import time\nwhile True:\n    print('tick')\n    time.sleep(0.1)\n");
    t.chosen = t.path(QStringLiteral("ticks.py"));
    int steps = 0;
    t.w->onWorkStep = [&] {
        if (++steps != 3)
            return;
        if (how == QLatin1String("cancel"))
            QTest::mouseClick(t.w->Work_Cancel_Button, Qt::LeftButton);
        else if (how == QLatin1String("esc"))
            QTest::keyClick(t.w->Memo, Qt::Key_Escape);
        else if (how == QLatin1String("exit"))
            QTest::mouseClick(t.w->Exit_Button, Qt::LeftButton);
        else
            t.w->close();
    };
    QTest::mouseClick(t.w->Run_File_Button, Qt::LeftButton);
    t.w->onWorkStep = nullptr;
    QVERIFY(steps >= 3);
    QVERIFY2(t.log().contains(QStringLiteral("Run File ticks.py: interrupted (Cancel).")),
             qPrintable(t.tail()));
    if (closes)
        QTRY_VERIFY(!t.w->isVisible());
    else
        QVERIFY(t.w->isVisible());
    const QStringList events = t.sim.events();
    QVERIFY2(events.lastIndexOf(QStringLiteral("soft reboot")) >
                 events.lastIndexOf(QStringLiteral("interrupt")),
             qPrintable(events.join(QLatin1Char('\n'))));
    QVERIFY(t.w.errors.isEmpty());
}

void TstReplTools::putGetDelete()
{
    Tools t;
    // Every byte value, 0x03 and 0x04 (the REPL's interrupt and end) among them.
    const QByteArray contents = everyByte(12);
    writeFile(t.path(QStringLiteral("cal.bin")), contents);
    FilesDialog *files = t.openFiles();
    QVERIFY(files && files->isVisible());
    QCOMPARE(t.listed(QStringLiteral("cal.bin")), -1);
    t.put(QStringLiteral("cal.bin"));
    QVERIFY2(
        t.log().contains(QStringLiteral("Put cal.bin (3072 bytes) on COM1: checked and in place.")),
        qPrintable(t.tail()));
    QCOMPARE(t.listed(QStringLiteral("cal.bin")), contents.size());
    QCOMPARE(t.listed(QStringLiteral("cal.bin.vrt520-part")), -1);
    // Its file dialogs belong to the Files dialog, which stays in front once they close.
    QCOMPARE(t.asker, static_cast<QWidget *>(files));

    QVERIFY(files->select(QStringLiteral("cal.bin")));
    t.chosen = t.path(QStringLiteral("back.bin"));
    QTest::mouseClick(files->Get_Button, Qt::LeftButton);
    QCOMPARE(readFile(t.path(QStringLiteral("back.bin"))), contents);
    QCOMPARE(t.asker, static_cast<QWidget *>(files));

    // A script put there runs from the dialog, its output in the console.
    writeFile(t.path(QStringLiteral("hello.py")), "print('hello from', 'the file')\n");
    t.put(QStringLiteral("hello.py"));
    QVERIFY(files->select(QStringLiteral("hello.py")));
    QTest::mouseClick(files->Run_Button, Qt::LeftButton);
    QVERIFY2(t.w.memo().contains(QStringLiteral("hello from the file")), qPrintable(t.tail()));

    QVERIFY(files->select(QStringLiteral("cal.bin")));
    QTest::mouseClick(files->Delete_Button, Qt::LeftButton);
    QCOMPARE(t.listed(QStringLiteral("cal.bin")), -1);
    QVERIFY(t.listed(QStringLiteral("hello.py")) > 0);
    // The instrument is back at its command loop after each.
    QCOMPARE(t.w->Serial->mode(), InstrumentMode::CommandLoop);
    QVERIFY(t.w.errors.isEmpty());
}

void TstReplTools::refusedWhileBusy()
{
    Tools t;
    writeFile(t.path(QStringLiteral("big.bin")), everyByte(64));
    writeFile(t.path(QStringLiteral("s.py")), "print(1)\n");
    FilesDialog *files = t.openFiles();
    // In the middle of a put, the dialog's buttons and Run File… say why they wait.
    int steps = 0;
    t.w->onWorkStep = [&] {
        if (++steps != 2)
            return;
        t.chosen = t.path(QStringLiteral("s.py"));
        QTest::mouseClick(files->Put_Button, Qt::LeftButton);
        QTest::mouseClick(files->Refresh_Button, Qt::LeftButton);
    };
    t.put(QStringLiteral("big.bin"));
    t.w->onWorkStep = nullptr;
    QVERIFY(steps > 2);
    QCOMPARE(t.log().count(
                 QStringLiteral("Not now: Put: a transfer or another long task is under way.")),
             1);
    QCOMPARE(t.log().count(
                 QStringLiteral("Not now: Files: a transfer or another long task is under way.")),
             1);
    QCOMPARE(t.listed(QStringLiteral("big.bin")), 64 * 256);
    QCOMPARE(t.listed(QStringLiteral("s.py")), -1);

    // A line running at MicroPython's prompt holds the tools back too.
    QTest::mouseClick(t.w->MicroPython_Button, Qt::LeftButton);
    QTRY_COMPARE(t.w.memo().last(), QStringLiteral(">>> "));
    t.sim.clearReceived();
    typeLine(t.w, QStringLiteral("import time"));
    QTRY_COMPARE(t.w.memo().last(), QStringLiteral(">>> "));
    typeLine(t.w, QStringLiteral("time.sleep(3)"));
    QTRY_COMPARE(t.w->Serial->mode(), InstrumentMode::Running);
    QTest::mouseClick(t.w->Run_File_Button, Qt::LeftButton);
    QVERIFY2(t.log().contains(QStringLiteral("Not now: Run File: MicroPython is running a line "
                                             "(Ctrl-C in the console stops it).")),
             qPrintable(t.tail()));
    QVERIFY(!t.sim.received().contains('\x01'));
    QVERIFY(t.w.errors.isEmpty());
}

void TstReplTools::cancelledTransfersLeaveBothSidesWhole()
{
    Tools t;
    const QByteArray old(3000, 'o');
    writeFile(t.path(QStringLiteral("target.bin")), old);
    FilesDialog *files = t.openFiles();
    t.put(QStringLiteral("target.bin"));
    QCOMPARE(t.listed(QStringLiteral("target.bin")), old.size());
    // The new one is cancelled with Cancel beside the progress, a few pieces in.
    writeFile(t.path(QStringLiteral("target.bin")), everyByte(80));
    int steps = 0;
    t.w->onWorkStep = [&] {
        if (++steps == 3) {
            QVERIFY(t.w->Work_Cancel_Button->isVisible());
            QTest::mouseClick(t.w->Work_Cancel_Button, Qt::LeftButton);
        }
    };
    t.put(QStringLiteral("target.bin"));
    t.w->onWorkStep = nullptr;
    QCOMPARE(steps, 3);
    QVERIFY2(t.log().contains(QStringLiteral(
                 "Put target.bin: cancelled; the instrument's files are as they were.")),
             qPrintable(t.tail()));
    QVERIFY(!t.w->Work_Cancel_Button->isVisible());
    QCOMPARE(t.listed(QStringLiteral("target.bin")), old.size());
    QCOMPARE(t.listed(QStringLiteral("target.bin.vrt520-part")), -1);
    QVERIFY(files->select(QStringLiteral("target.bin")));
    t.chosen = t.path(QStringLiteral("back.bin"));
    QTest::mouseClick(files->Get_Button, Qt::LeftButton);
    QCOMPARE(readFile(t.path(QStringLiteral("back.bin"))), old);

    // A cancelled get writes nothing, not even over a file already there.
    t.put(QStringLiteral("target.bin"));
    QCOMPARE(t.listed(QStringLiteral("target.bin")), 80 * 256);
    QVERIFY(files->select(QStringLiteral("target.bin")));
    t.chosen = t.path(QStringLiteral("back.bin"));
    steps = 0;
    t.w->onWorkStep = [&] {
        if (++steps == 1)
            QTest::mouseClick(t.w->Work_Cancel_Button, Qt::LeftButton);
    };
    QTest::mouseClick(files->Get_Button, Qt::LeftButton);
    t.w->onWorkStep = nullptr;
    QVERIFY(steps >= 1);
    QVERIFY2(t.log().contains(QStringLiteral("Get target.bin: cancelled; %1 was not written.")
                                  .arg(t.path(QStringLiteral("back.bin")))),
             qPrintable(t.tail()));
    QCOMPARE(readFile(t.path(QStringLiteral("back.bin"))), old);
    QVERIFY(t.w.errors.isEmpty());
}

QTEST_MAIN(TstReplTools)
#include "tst_repltools.moc"
