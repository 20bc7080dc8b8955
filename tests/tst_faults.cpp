// The program under faults: an instrument that goes away, floods the console or answers late,
// and a disk that refuses to write.
#include "sessionlog.h"
#include "viewsettings.h"
#include "windowfixture.h"

#include <QMenu>
#include <QRegularExpression>
#include <QtTest>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {
// A really full filesystem: a 64 KiB tmpfs at `dir`, seen only by this thread (a mount
// namespace of its own). False where the machine does not allow it.
class FullFilesystem
{
public:
    explicit FullFilesystem(const QString &dir) : m_dir(QFile::encodeName(dir))
    {
        m_mounted = ::unshare(CLONE_NEWNS) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("tmpfs", m_dir.constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~FullFilesystem()
    {
        if (m_mounted)
            ::umount2(m_dir.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_dir;
    bool m_mounted = false;
};

// Chooses a waveform of `samples` lines and writes all of it with the binary transfer.
void writeWholeWaveform(Window &w, int samples)
{
    const QString path = w.fx.dir() + QStringLiteral("/w.txt");
    writeFile(path, numberLines(samples, 7));
    w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) { return path; };
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    w->Override_WFM_Size_CheckBox->setChecked(false);
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
}

// A window whose start-up is over, its console open in the REPL view on an instrument that
// prints `bytesPerSec` of numbered lines unasked ("flood line N").
SimInstrument &printingInstrument(Window &w, int bytesPerSec)
{
    SimInstrument::Options o;
    o.floodBytesPerSec = bytesPerSec;
    SimInstrument &sim = w.recordedInstrument(o);
    w->show();
    // Through the stream the start-up's scan may or may not hear the instrument.
    if (!QTest::qWaitFor([&w] { return !w->Serial_Panel->isVisible(); }, 20000))
        qFatal("the start-up did not end");
    w->REPL_PanelMouseDown();
    return sim;
}

// Where the numbers do not run on one by one: "line 9914 follows line 7713"; empty where they do.
QString firstGap(const QList<qint64> &numbers)
{
    for (qsizetype i = 1; i < numbers.size(); ++i) {
        if (numbers.at(i) != numbers.at(i - 1) + 1)
            return QStringLiteral("line %1 follows line %2")
                .arg(numbers.at(i))
                .arg(numbers.at(i - 1));
    }
    return QString();
}

// The numbers of the whole "flood line N" lines in `text`, in their order.
QList<qint64> floodNumbers(const QByteArray &text)
{
    QList<qint64> numbers;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith("flood line "))
            continue;
        bool ok = false;
        const qint64 n = line.mid(11).toLongLong(&ok);
        if (ok)
            numbers.append(n);
    }
    return numbers;
}
} // namespace

class TstFaults : public QObject
{
    Q_OBJECT

private slots:
    void vanishesDuringBinaryTransfer();
    void vanishesDuringScan();
    void floodKeepsLogBoundedAndWindowResponsive_data();
    void floodKeepsLogBoundedAndWindowResponsive();
    void lateReplyReachesLogThroughReceiveEvent();
    void logToFileKeepsEveryLineOfAStream();
    void questionsLeaveTheStreamWhole_data();
    void questionsLeaveTheStreamWhole();
    void logToFileOnFullDiskStopsWithABox();
    void saveLogSaysWhenTheStartIsGone_data();
    void saveLogSaysWhenTheStartIsGone();
    void scaledWaveformNotWritableKeepsFile();
    void scaledWaveformOnFullDiskKeepsFile();
    void waveformThatIsNoFileIsRefused();
    void stalledBlockIsNotCommitted();
    void failedSetupWriteLogsNoWrite();
    void scalingKeepsTheOriginal();
    void saveLogRefusesWhatItCannotWrite_data();
    void saveLogRefusesWhatItCannotWrite();
    void chosenWaveformChangedOrGone();
    void wordsFromControls_data();
    void wordsFromControls();
};

void TstFaults::vanishesDuringBinaryTransfer()
{
    Window w;
    SimInstrument::Options o;
    o.vanishAfterBytes = 13 + 100; // "binary 10000\n" and the first 50 samples
    SimInstrument &sim = w.recordedInstrument(o);
    writeWholeWaveform(w, 10000);
    QTRY_VERIFY(sim.events().contains(QStringLiteral("vanished")));
    const QString lost = "Port = " + w.fx.portPath("COM1") + " lost";
    QTRY_COMPARE(w.status().count(lost), 1);
    const double cpu0 = cpuSeconds();
    QTest::qWait(300);
    QVERIFY2(cpuSeconds() - cpu0 < 0.1, "the event loop spins on the lost device");
    // The operator learns that the waveform did not get through (the block went out short, or
    // whole into the line's buffer but the commit then found no device).
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().startsWith(QStringLiteral("Waveform not written: ")) &&
                 w.errors.first().contains(QStringLiteral("write_binary_wfm_to_fpga")),
             qPrintable(w.errors.first()));
    // When it is back, the next scan finds it again.
    w.fx.addSim(QStringLiteral("COM1"));
    QVERIFY(w->scanFromWindow());
    QCOMPARE(w->session().FoundPortName.text(), QStringLiteral("COM1"));
}

void TstFaults::vanishesDuringScan()
{
    Window w;
    SimInstrument::Options o;
    o.vanishAfterBytes = 1;
    w.fx.addSim(QStringLiteral("COM2"), o);
    QVERIFY(!w->scanFromWindow());
    QCOMPARE(w.memo().at(1), QStringLiteral("VRT52000 Not found."));
    QVERIFY(!w->Serial->Active());
    w.fx.addSim(QStringLiteral("COM2"));
    QVERIFY(w->scanFromWindow());
    QCOMPARE(w->session().FoundPortName.text(), QStringLiteral("COM2"));
}

void TstFaults::floodKeepsLogBoundedAndWindowResponsive_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("bound");
    QTest::newRow("ten thousand lines unless set") << 0 << 10000;
    QTest::newRow("as set") << 2500 << 2500;
    QTest::newRow("a set bound too small for a screen") << 10 << 100;
}

void TstFaults::floodKeepsLogBoundedAndWindowResponsive()
{
    QFETCH(int, setting);
    QFETCH(int, bound);
    Window w;
    if (setting > 0) {
        viewsettings::setValue(QStringLiteral("console/scrollbackLines"), setting);
        w.window = std::make_unique<TFMain>();
        w->setErrorSink([&w](const QString &m) { w.errors.append(m); });
    }
    SimInstrument::Options o;
    o.floodBytesPerSec = 1'500'000;
    SimInstrument &sim = w.recordedInstrument(o);
    w->show();
    // The start-up's scan may or may not hear the model through the flood; either way the
    // port is opened on purpose once it is done.
    QTRY_VERIFY_WITH_TIMEOUT(!w->Serial_Panel->isVisible(), 20000);
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    // Well past the scrollback.
    QTRY_VERIFY_WITH_TIMEOUT(w->Memo->blockCount() >= bound, 20000);
    QTest::qWait(300);
    QVERIFY(w->Memo->blockCount() <= bound);
    QVERIFY(w->Status_Memo->blockCount() <= bound);
    // A click during the flood is handled.
    w->Active_CheckBox->setChecked(false);
    QTest::mouseClick(w->Active_CheckBox, Qt::LeftButton);
    QVERIFY(w->Active_CheckBox->isChecked());
    sim.stop();
    // The last text is the flood's (the empty line the operator types on may follow it, and
    // the flood may have stopped inside a line).
    QStringList lines = w->Memo->lines();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QVERIFY(!lines.isEmpty() && lines.last().startsWith(QStringLiteral("flood")));
    QVERIFY(w.errors.isEmpty());
}

void TstFaults::logToFileKeepsEveryLineOfAStream()
{
    Window w;
    SimInstrument &sim = printingInstrument(w, 2'000'000);
    const QString path = w.fx.dir() + QStringLiteral("/session.log");
    QVERIFY(w->Memo->startSessionLog(path));
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QTest::qWait(500);
    // A line typed while the stream runs goes out as typed.
    w->Memo->setFocus();
    typeLine(w, QStringLiteral("get_sn"));
    QTRY_VERIFY(sim.received().contains("get_sn\n"));
    // 20 MB of lines, far more than the scrollback holds.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() >= 20'000'000, 120000);
    sim.stop();
    w->Memo->sessionLog().stop();
    QVERIFY(w->Memo->blockCount() <= 10000);
    QVERIFY(w->Memo->droppedLines());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray logged = file.readAll();
    // The typed line is logged where it was typed: at the end of a received line that was still
    // open ("flood line 594get_sn"), whose rest, when more of it came, starts the next line
    // ("84"); a line end that came after it ends no text and shows no empty line. Taken out, the
    // stream's lines are whole again.
    QList<QByteArray> lines = logged.split('\n');
    const auto typed = std::find_if(lines.begin(), lines.end(),
                                    [](const QByteArray &line) { return line.endsWith("get_sn"); });
    QVERIFY(typed != lines.end());
    typed->chop(6);
    const auto rest = typed + 1;
    if (!typed->isEmpty() && rest != lines.end() && !rest->startsWith("flood line ")) {
        *typed += *rest;
        lines.erase(rest);
    }
    logged = lines.join('\n');
    // The stream may have stopped inside a line ("flood line 1" of 1123638): the log and the
    // area both end with that start, which is no number of its own.
    const QByteArray unfinished = logged.mid(logged.lastIndexOf('\n') + 1);
    logged.chop(unfinished.size());
    // Every line in its order, none lost between the first and the last.
    const QList<qint64> numbers = floodNumbers(logged);
    QVERIFY(numbers.size() > 500'000);
    const QString gap = firstGap(numbers);
    QVERIFY2(gap.isEmpty(), qPrintable(gap));
    // The area shows the end of the same stream.
    QByteArray area = w->Memo->toPlainText().toLatin1();
    QVERIFY(area.endsWith(unfinished));
    area.chop(unfinished.size());
    const QList<qint64> shown = floodNumbers(area);
    QVERIFY(!shown.isEmpty() && shown.last() == numbers.last());
    QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join(QLatin1Char('\n'))));
}

void TstFaults::questionsLeaveTheStreamWhole_data()
{
    QTest::addColumn<bool>("clock");
    // With the port opened again nobody knows where the instrument is: RUN first asks it.
    QTest::newRow("RUN asks where the instrument is") << false;
    // A clock drains what waited unread before it goes out.
    QTest::newRow("a clock drains what waited") << true;
}

void TstFaults::questionsLeaveTheStreamWhole()
{
    QFETCH(bool, clock);
    Window w;
    SimInstrument &sim = printingInstrument(w, 400'000);
    QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QVERIFY(w->Serial->Active());
    const QString path = w.fx.dir() + QStringLiteral("/session.log");
    QVERIFY(w->Memo->startSessionLog(path));
    QTRY_VERIFY(QFileInfo(path).size() >= 100'000);
    if (clock)
        w->Preset_ComboBox->setCurrentIndex((w->Preset_ComboBox->currentIndex() + 1) %
                                            w->Preset_ComboBox->count());
    else
        QTest::mouseClick(w->run_Button, Qt::LeftButton);
    QTRY_VERIFY(sim.received().contains(clock ? "set_clock" : "run\n"));
    const qint64 asked = QFileInfo(path).size();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() >= asked + 400'000, 30000);
    sim.stop();
    w->Memo->sessionLog().stop();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // What the program's own questions read of the stream is shown and logged in its place:
    // the log's lines run on without a gap across the question.
    const QList<qint64> numbers = floodNumbers(file.readAll());
    QVERIFY(numbers.size() > 20'000);
    const QString gap = firstGap(numbers);
    QVERIFY2(gap.isEmpty(), qPrintable(gap));
}

void TstFaults::logToFileOnFullDiskStopsWithABox()
{
    Window w;
    printingInstrument(w, 500'000);
    const QString dir = w.fx.dir() + QStringLiteral("/logs");
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/session.log");
    FullFilesystem full(dir);
    // Without the right to mount, a size limit fails the write the same way.
    const QString reason = full.mounted() ? QStringLiteral("No space left on device")
                                          : QStringLiteral("File too large");
    FileSizeLimit limit(full.mounted() ? RLIM_INFINITY : 64 * 1024);
    QVERIFY(w->Memo->startSessionLog(path));
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.errors.isEmpty(), 20000);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().startsWith(QStringLiteral("Log to file stopped: ") + path) &&
                 w.errors.first().contains(reason),
             qPrintable(w.errors.first()));
    QVERIFY(!w->Memo->sessionLog().active());
    // The console goes on.
    const qint64 last = floodNumbers(w->Memo->toPlainText().toLatin1()).last();
    QTRY_VERIFY(floodNumbers(w->Memo->toPlainText().toLatin1()).last() > last + 1000);
    QCOMPARE(w.errors.size(), 1);
}

void TstFaults::saveLogSaysWhenTheStartIsGone_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<QString>("notice");
    QTest::newRow("all still there") << 50 << false << QString();
    QTest::newRow("start gone") << 300 << false
                                << QStringLiteral("Saved the last 100 lines: the log area keeps "
                                                  "no more, and the start of the session is no "
                                                  "longer in it. Log to file\u2026 in this menu "
                                                  "writes every line to a file as it comes, from "
                                                  "when it starts.");
    QTest::newRow("start gone, logging") << 300 << true
                                         << QStringLiteral("Saved the last 100 lines: the log "
                                                           "area keeps no more, and the start of "
                                                           "the session is no longer in it. The "
                                                           "whole session since logging began is "
                                                           "in <log> (Log to file).");
}

void TstFaults::saveLogSaysWhenTheStartIsGone()
{
    QFETCH(int, lines);
    QFETCH(bool, logging);
    QFETCH(QString, notice);
    Window w;
    viewsettings::setValue(QStringLiteral("console/scrollbackLines"), 100);
    w.window = std::make_unique<TFMain>();
    w->setErrorSink([&w](const QString &m) { w.errors.append(m); });
    const QString log = w.fx.dir() + QStringLiteral("/session.log");
    if (logging)
        QVERIFY(w->Memo->startSessionLog(log));
    for (int i = 0; i < lines; ++i)
        w->LogLine(QStringLiteral("entry %1").arg(i));
    const QString saved = w.fx.dir() + QStringLiteral("/saved.txt");
    w->Memo->saveChooser = [saved](QWidget *) { return saved; };
    QStringList notices;
    w->Memo->notice = [&notices](const QString &text) { notices.append(text); };
    std::unique_ptr<QMenu> menu(w->Memo->createLogMenu());
    QAction *save = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Save Log As\u2026"))
            save = a;
    QVERIFY(save);
    save->trigger();
    QVERIFY(QFileInfo::exists(saved));
    notice.replace(QStringLiteral("<log>"), log);
    QCOMPARE(notices, notice.isEmpty() ? QStringList() : QStringList{notice});
    if (logging) {
        // The log file has every entry, the first one included.
        w->Memo->sessionLog().stop();
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("entry 0\n"));
        QCOMPARE(text.count('\n'), lines);
    }
    QVERIFY(w.errors.isEmpty());
}

void TstFaults::lateReplyReachesLogThroughReceiveEvent()
{
    Window w;
    SimInstrument::Options o;
    o.replyDelayMs = 200;
    w.recordedInstrument(o);
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    const QStringList memo = w.memo();
    QCOMPARE(memo.mid(memo.size() - 2), (QStringList{"Retry", "COM1 response = \"\""}));
    QTRY_COMPARE(w.memo().last(), QStringLiteral("OK"));
}

void TstFaults::scaledWaveformNotWritableKeepsFile()
{
    Window w;
    const QString sub = w.fx.dir() + QStringLiteral("/ro");
    QVERIFY(QDir().mkpath(sub));
    const QString path = sub + QStringLiteral("/w.txt");
    const QByteArray contents = numberLines(100, 4095);
    writeFile(path, contents);
    const auto open = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(w.fx.dir(), open | QFile::WriteOwner);
    QFile::setPermissions(sub, open);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    w->Scale_WFM_CheckBox->setChecked(true);
    w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) { return path; };
    {
        Unprivileged asUser;
        QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    }
    QFile::setPermissions(sub, open | QFile::WriteOwner);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY(w.errors.first().contains(path));
    QCOMPARE(readFile(path), contents);
    QVERIFY(w->Scale_WFM_CheckBox->isChecked());
    QCOMPARE(QDir(sub).entryList(QDir::Files), QStringList{"w.txt"});
}

void TstFaults::scaledWaveformOnFullDiskKeepsFile()
{
    Window w;
    const QString path = w.fx.dir() + QStringLiteral("/w.txt");
    const QByteArray contents = numberLines(10000, 4095);
    writeFile(path, contents);
    w->Scale_WFM_CheckBox->setChecked(true);
    w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) { return path; };
    {
        FileSizeLimit full(4096);
        QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    }
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().contains(path), qPrintable(w.errors.first()));
    QCOMPARE(readFile(path), contents);
    QVERIFY(w->Scale_WFM_CheckBox->isChecked());
    QCOMPARE(QDir(w.fx.dir()).entryList(QDir::Files), QStringList{"w.txt"});
}

void TstFaults::waveformThatIsNoFileIsRefused()
{
    // A FIFO would block the open until a writer comes, and the window with it.
    Window w;
    const QString path = w.fx.dir() + QStringLiteral("/w.txt");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) { return path; };
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().contains(path) &&
                 w.errors.first().contains(QStringLiteral("not a regular file")),
             qPrintable(w.errors.first()));
}

void TstFaults::stalledBlockIsNotCommitted()
{
    // The instrument stops reading inside the block for longer than the write may take.
    Window w;
    SimInstrument::Options o;
    o.stallAfterBytes = 13 + 1000;
    o.stallMs = 3000;
    SimInstrument &sim = w.foundInstrument(o);
    writeWholeWaveform(w, 10000);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().contains(QStringLiteral(" of 20000 bytes of the sample block")) &&
                 w.errors.first().contains(QStringLiteral("write_binary_wfm_to_fpga not sent")),
             qPrintable(w.errors.first()));
    QVERIFY2(w.errors.first().contains(QStringLiteral("left the program for COM1")) &&
                 w.errors.first().contains(QStringLiteral("filled with zeros")),
             qPrintable(w.errors.first()));
    // Once the instrument reads on, the rest of the block is zeros and no commit follows:
    // the next command is a command again.
    const QRegularExpressionMatch sent =
        QRegularExpression(QStringLiteral("(\\d+) of 20000 bytes")).match(w.errors.first());
    QVERIFY(sent.hasMatch());
    const int n = sent.captured(1).toInt();
    const QByteArray got = waitForBytes(sim, 13 + 20000, 5000);
    QCOMPARE(got.size(), 13 + 20000);
    QCOMPARE(got.mid(13 + n), QByteArray(20000 - n, '\0'));
    QVERIFY(w->sendFromWindow(QStringLiteral("stop")));
    QTRY_COMPARE(sim.events().last(), QStringLiteral("stop"));
}

void TstFaults::failedSetupWriteLogsNoWrite()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QVERIFY(w->Serial->Active());
    sim.vanish();
    const int before = int(w.memo().size());
    QVERIFY(!w->sendFromWindow(QStringLiteral("setup 512 loop_1 255 trig_auto run")));
    const QStringList after = w.memo().mid(before);
    for (const QString &line : after)
        QVERIFY2(!line.startsWith(QStringLiteral("write_ser")) && line != QLatin1String("Retry") &&
                     !line.contains(QStringLiteral(" response = ")),
                 qPrintable(line));
}

void TstFaults::wordsFromControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named"); // what the message shows
    QTest::newRow("sample size with a word after it") << "size"
                                                      << "5 loop_inf"
                                                      << "5 loop_inf";
    QTest::newRow("sample size with a line break") << "size"
                                                   << "5\nrun"
                                                   << "5\\x0arun";
    QTest::newRow("gap level with a blank") << "gap"
                                            << " 5"
                                            << " 5";
    QTest::newRow("typed clock rate with a line break") << "rate"
                                                        << "1e9\n"
                                                        << "1e9\\x0a";
}

void TstFaults::wordsFromControls()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, named);
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    sim.clearReceived();
    if (control == QLatin1String("size")) {
        w->Override_WFM_Size_CheckBox->setChecked(true);
        w->WFM_Size_Edit->setText(text);
        QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    } else if (control == QLatin1String("gap")) {
        w->Gap_Level_Edit->setText(text);
        QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    } else {
        w->Target_Edit->setText(text);
        QTest::mouseClick(w->Set_Custom_Button, Qt::LeftButton);
    }
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().contains(QLatin1Char('"') + named + QLatin1Char('"')) &&
                 w.errors.first().contains(QStringLiteral("nothing sent")),
             qPrintable(w.errors.first()));
    QCOMPARE(settled(sim, QByteArray(), 30), QByteArray());
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("RUN"));
}

void TstFaults::scalingKeepsTheOriginal()
{
    Window w;
    const QString path = w.fx.dir() + QStringLiteral("/w.txt");
    const QByteArray contents = numberLines(100, 4000);
    writeFile(path, contents);
    w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) { return path; };
    w->Scale_WFM_CheckBox->setChecked(true);
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join('|')));
    QCOMPARE(readFile(path), numberLines(100, 499));
    QCOMPARE(readFile(path + ".orig"), contents);
    QVERIFY(w.memo().contains(QStringLiteral("Original kept as ") + path + ".orig"));
    // Scaled again: the first original stays, not the once-scaled file.
    w->Scale_WFM_CheckBox->setChecked(true);
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    QCOMPARE(readFile(path), numberLines(100, 62));
    QCOMPARE(readFile(path + ".orig"), contents);
    QCOMPARE(w.memo().last(), QStringLiteral("Original already kept as ") + path + ".orig");
}

void TstFaults::saveLogRefusesWhatItCannotWrite_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full filesystem") << "full"
                                     << "No space left on device";
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
}

void TstFaults::saveLogRefusesWhatItCannotWrite()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Window w;
    const QString dir = w.fx.dir() + QStringLiteral("/logs");
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/memo.log");
    for (int i = 0; i < 2000; ++i)
        w->LogLine(
            QStringLiteral("a line of the log that is long enough to fill a disk %1").arg(i));
    std::unique_ptr<FullFilesystem> full;
    if (kind == QLatin1String("full")) {
        full = std::make_unique<FullFilesystem>(dir);
        if (!full->mounted()) {
            // Without the right to mount, a size limit fails the write the same way.
            reason = QStringLiteral("File too large");
        }
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    QString message;
    {
        FileSizeLimit limit(full && !full->mounted() ? 4096 : RLIM_INFINITY);
        try {
            w->Memo->saveLog(path);
        } catch (const HandlerError &e) {
            message = e.message();
        }
    }
    QVERIFY2(message.contains(path) && message.contains(reason), qPrintable(message));
    if (kind == QLatin1String("fifo")) {
        QFileInfo info(path);
        QVERIFY(!info.isFile() && info.exists());
    } else {
        QVERIFY(!QFileInfo::exists(path));
    }
}

void TstFaults::chosenWaveformChangedOrGone()
{
    Window w;
    SimInstrument &sim = w.foundInstrument();
    const QString path = w.fx.dir() + QStringLiteral("/w.txt");
    writeFile(path, numberLines(100, 7));
    w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) { return path; };
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    QCOMPARE(w->WFM_Size_Label->text(), QStringLiteral("WFM Size = 100"));
    w->Override_WFM_Size_CheckBox->setChecked(false);

    QFile::remove(path);
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().contains(path) && w.errors.first().contains(QStringLiteral("gone")),
             qPrintable(w.errors.first()));
    QCOMPARE(w->WFM_Size_Label->text(), QStringLiteral("WFM Size = 0"));
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());

    writeFile(path, numberLines(81, 7));
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(
        w.memo().contains(QStringLiteral("w.txt changed since it was chosen: 81 lines, were 0.")),
        qPrintable(w.memo().join('|')));
    QCOMPARE(w->WFM_Size_Label->text(), QStringLiteral("WFM Size = 81"));
    QVERIFY(waitForBytes(sim, 13).startsWith("binary 81\n"));
}

QTEST_MAIN(TstFaults)
#include "tst_faults.moc"
