/*
 * Drives the real window with simulated clicks and compares the bytes a simulated instrument
 * receives, together with the labels, the log and the error boxes. A typical test writes a file
 * into the scratch folder, has choose() answer the file dialog with it, sets the size controls,
 * clicks a write button and reads the simulator. Each test builds its own Window, so no state
 * passes from one to the next. Where a test causes other traffic first, it must let that settle
 * and clear it before the write it checks.
 */
#include "windowfixture.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {
const QByteArray kEight("0\r\n3\r\n4\r\n10\r\n772\r\n2570\r\n511\r\n-1\r\n");
// Two bytes per sample, high byte first. The bytes 3, 4 and 10 go out as 2, 5 and 9, in either
// half of a sample: 772 is 03 04 and is sent as 02 05, 2570 is 0A 0A and is sent as 09 09. 511
// stays 01 FF and -1 is sent as FF FF.
const QByteArray kEightBlock = QByteArray::fromHex("00000002000500090205090901FFFFFF");
// Expected after the block in each binary write, even when the block holds no samples.
const QByteArray kCommit("write_binary_wfm_to_fpga\n");

// Chooses `name` in the scratch folder through the waveform dialog.
void choose(Window &w, const QString &name, const QByteArray &contents);

// A waveform chosen and the size controls set, ready for "Write WFM to VRT52000".
void prepareWrite(Window &w, const QByteArray &contents, bool overrideSize, const QString &edit)
{
    choose(w, QStringLiteral("w.txt"), contents);
    w->Override_WFM_Size_CheckBox->setChecked(overrideSize);
    w->WFM_Size_Edit->setText(edit);
}

void choose(Window &w, const QString &name, const QByteArray &contents)
{
    const QString path = w.fx.dir() + QLatin1Char('/') + name;
    writeFile(path, contents);
    // The chooser stands in for the file dialog. It stays installed after this function returns,
    // so it captures the path by value.
    w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) { return path; };
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
}
} // namespace

// The slots run in the order of declaration, but none relies on an earlier one.
class TstWaveform : public QObject
{
    Q_OBJECT

private slots:
    void choosing();
    void cancelChangesNothing();
    void unreadableFile();
    void scaling();
    void scalingRejectsNonInteger();
    void binaryTransfer_data();
    void binaryTransfer();
    void shortWriteNoteFollowsTheControls();
    void refusals_data();
    void refusals();
    void stopsPlaybackFirst();
    void noRecordSendsNothing();
    void unreachedInstrumentIsSaid();
    void slowTextWrite();
    void offset();
};

void TstWaveform::choosing()
{
    Window w;
    QString dialogDir;
    QString dialogFilter;
    const QString path = w.fx.dir() + QStringLiteral("/wave.txt");
    writeFile(path, kEight);
    // Capturing by reference is enough here, because the click below runs the chooser while these
    // locals are still alive.
    w->OpenDialog1.chooser = [&](QWidget *, const QString &dir, const QString &filter) {
        dialogDir = dir;
        dialogFilter = filter;
        return path;
    };
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    QCOMPARE(dialogDir, QDir::currentPath()); // the working folder, until a file is chosen
    QCOMPARE(dialogFilter, QStringLiteral("*.txt|*.txt"));
    QCOMPARE(w->GET_WFM_Edit->text(), QStringLiteral("wave.txt"));
    QCOMPARE(w->Path_StatusBar->currentMessage(), QDir::toNativeSeparators(path));
    QCOMPARE(w->WFM_Size_Label->text(), QStringLiteral("WFM Size = 8"));
    QCOMPARE(w->session().LoadedWfmSize.text(), QStringLiteral("8"));
    // Without Scale_WFM ticked, choosing only reads the file and leaves its bytes alone.
    QCOMPARE(readFile(path), kEight);
    QVERIFY(w.errors.isEmpty());
}

void TstWaveform::cancelChangesNothing()
{
    Window w;
    // An empty path is what Qt's file dialog returns when it is cancelled.
    w->OpenDialog1.chooser = [](QWidget *, const QString &, const QString &) { return QString(); };
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    QCOMPARE(w->GET_WFM_Edit->text(), QStringLiteral("No File Selected."));
    // The start text has an underscore, while a loaded file gives "WFM Size = 8" with a blank. The
    // comparison therefore also shows that the label was never rewritten.
    QCOMPARE(w->WFM_Size_Label->text(), QStringLiteral("WFM_Size = 0"));
    QVERIFY(w->Path_StatusBar->currentMessage().isEmpty());
}

void TstWaveform::unreadableFile()
{
    Window w;
    // Nothing is written at this path, so reading it must fail. The name and path are shown all
    // the same, but the size label and the loaded size keep their start values.
    const QString path = w.fx.dir() + QStringLiteral("/gone.txt");
    w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) { return path; };
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY(w.errors.first().contains(path));
    QCOMPARE(w->GET_WFM_Edit->text(), QStringLiteral("gone.txt"));
    QCOMPARE(w->Path_StatusBar->currentMessage(), QDir::toNativeSeparators(path));
    QCOMPARE(w->WFM_Size_Label->text(), QStringLiteral("WFM_Size = 0"));
    QVERIFY(w->session().LoadedWfmSize.isEmpty());
}

void TstWaveform::scaling()
{
    Window w;
    // The tick must be set before choosing, because the file is scaled and rewritten as part of
    // that step.
    w->Scale_WFM_CheckBox->setChecked(true);
    choose(w, QStringLiteral("big.txt"), numberLines(8000, 4095));
    // Every line is scaled, also those past the old 7936-sample buffer.
    QCOMPARE(readFile(w.fx.dir() + QStringLiteral("/big.txt")), numberLines(8000, 511));
    QCOMPARE(w->WFM_Size_Label->text(), QStringLiteral("WFM Size = 8000"));
    // The tick is used up by a successful scaling. If it stayed, the next file chosen would be
    // rewritten as well.
    QVERIFY(!w->Scale_WFM_CheckBox->isChecked());
    QVERIFY(w.errors.isEmpty());
    // Beside it, the file as it was chosen.
    QCOMPARE(QDir(w.fx.dir()).entryList(QDir::Files), (QStringList{"big.txt", "big.txt.orig"}));
    QCOMPARE(readFile(w.fx.dir() + QStringLiteral("/big.txt.orig")), numberLines(8000, 4095));
}

void TstWaveform::scalingRejectsNonInteger()
{
    Window w;
    w->Scale_WFM_CheckBox->setChecked(true);
    // The bad value comes after two good lines, which shows that a failure leaves the file
    // untouched and not half scaled. The tick remains set in that case.
    const QByteArray contents("4095\r\n2048\r\n1.5\r\n");
    choose(w, QStringLiteral("bad.txt"), contents);
    QCOMPARE(w.errors, QStringList{"\"1.5\" is an invalid integer in bad.txt, line 3: not a whole "
                                   "number; samples are integers"});
    QCOMPARE(readFile(w.fx.dir() + QStringLiteral("/bad.txt")), contents);
    QVERIFY(w->Scale_WFM_CheckBox->isChecked());
}

void TstWaveform::binaryTransfer_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("override");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("editAfter");
    QTest::addColumn<QByteArray>("wire");
    // What the DIAG view says before the write and after it.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // The wire text is the command with the count, two bytes per sample and the commit line.
    // Override is off, so the 512 in the edit neither limits the write nor gets rewritten.
    QTest::newRow("eight samples, whole file") << kEight << false << "512"
                                               << "512"
                                               << "binary 8\n" + kEightBlock + kCommit << ""
                                               << "Wrote 8 of 8 samples to COM1.";
    // A count above the number of lines is lowered to it, and the lowered count is written back
    // into the edit: 512 becomes 10.
    QTest::newRow("override above the file")
        << numberLines(10, 1) << true << "512"
        << "10"
        << "binary 10\n" + QByteArray::fromHex(QByteArray("0001").repeated(10)) + kCommit << ""
        << "Wrote 10 of 10 samples to COM1.";
    // Zero is a valid count. Both commands still go out, with no bytes between them.
    QTest::newRow("override zero")
        << numberLines(10, 1) << true << "0"
        << "0"
        << "binary 0\n" + kCommit << "sends 0 of 10 samples: Override Size"
        << "Wrote 0 of 10 samples to COM1.";
    // An empty edit stands for 64, which the write then puts into the edit.
    QTest::newRow("override empty")
        << numberLines(100, 2) << true << ""
        << "64"
        << "binary 64\n" + QByteArray::fromHex(QByteArray("0002").repeated(64)) + kCommit
        << "sends 64 of 100 samples: Override Size"
        << "Wrote 64 of 100 samples to COM1.";
    // The largest block that is accepted: 10000 samples make 20000 bytes. 4095 is 0F FF, which has
    // no byte that gets replaced.
    QTest::newRow("full block") << numberLines(10000, 4095) << false << ""
                                << ""
                                << "binary 10000\n" +
                                       QByteArray::fromHex(QByteArray("0FFF").repeated(10000)) +
                                       kCommit
                                << ""
                                << "Wrote 10000 of 10000 samples to COM1.";
}

void TstWaveform::binaryTransfer()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, override);
    QFETCH(QString, edit);
    QFETCH(QString, editAfter);
    QFETCH(QByteArray, wire);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Window w;
    SimInstrument &sim = w.foundInstrument();
    prepareWrite(w, contents, override, edit);
    // This must be read before the click, which replaces the note with the count written.
    QCOMPARE(w->WFM_Sent_Label->text(), before);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    // The click returns only when the write is finished, including its waits of at least 520 ms in
    // total.
    QVERIFY(t.elapsed() >= 520);
    QCOMPARE(waitForBytes(sim, wire.size()), wire);
    // The first comparison is made once the expected number of bytes has been awaited. This second
    // one is there for bytes that follow the commit line.
    QCOMPARE(settled(sim, wire, 20), wire);
    QCOMPARE(w->WFM_Size_Edit->text(), editAfter);
    QCOMPARE(w->WFM_Sent_Label->text(), after);
    QVERIFY(w->Serial->Active());
    QVERIFY(w.errors.isEmpty());
}

void TstWaveform::shortWriteNoteFollowsTheControls()
{
    Window w;
    // The note appears only when Override Size cuts the file short. The steps below change one
    // control at a time, and the text must follow without a click on the write button.
    const QString cut = QStringLiteral("sends %1 of 1000 samples: Override Size");
    // Nothing chosen: nothing to say, and a click writes nothing and says so.
    QCOMPARE(w->WFM_Sent_Label->text(), QString());
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    QCOMPARE(w->WFM_Sent_Label->text(), QStringLiteral("Nothing written: no waveform chosen."));
    // As the window starts: Override Size ticked at 512.
    choose(w, QStringLiteral("w.txt"), numberLines(1000, 1));
    QCOMPARE(w->WFM_Sent_Label->text(), cut.arg(512));
    w->WFM_Size_Edit->setText(QStringLiteral("999"));
    QCOMPARE(w->WFM_Sent_Label->text(), cut.arg(999));
    // 1000 is the boundary: a count equal to the number of lines leaves nothing out, so the note
    // disappears.
    w->WFM_Size_Edit->setText(QStringLiteral("1000"));
    QCOMPARE(w->WFM_Sent_Label->text(), QString());
    w->WFM_Size_Edit->setText(QStringLiteral("3"));
    QCOMPARE(w->WFM_Sent_Label->text(), cut.arg(3));
    w->Override_WFM_Size_CheckBox->setChecked(false);
    QCOMPARE(w->WFM_Sent_Label->text(), QString());
    w->Override_WFM_Size_CheckBox->setChecked(true);
    QCOMPARE(w->WFM_Sent_Label->text(), cut.arg(3));
    // A refused count is the WAVE view's and the write's to say, not a short write.
    w->WFM_Size_Edit->setText(QStringLiteral("12a"));
    QCOMPARE(w->WFM_Sent_Label->text(), QString());
    w->WFM_Size_Edit->setText(QStringLiteral("512"));
    // Another file, with fewer lines than the count: all of it goes.
    choose(w, QStringLiteral("short.txt"), numberLines(300, 1));
    QCOMPARE(w->WFM_Sent_Label->text(), QString());
    // The edit still says 512, so going back to the longer file brings the same note back.
    choose(w, QStringLiteral("w.txt"), numberLines(1000, 1));
    QCOMPARE(w->WFM_Sent_Label->text(), cut.arg(512));
    QVERIFY(w.errors.isEmpty());
}

void TstWaveform::refusals_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("override");
    QTest::addColumn<QString>("edit");
    // Only a part of the message, which refusals() looks for in the single error box.
    QTest::addColumn<QString>("error");
    QTest::newRow("more than 10000 samples") << numberLines(10001, 1) << false << ""
                                             << "10000";
    QTest::newRow("negative count") << numberLines(10, 1) << true << "-3"
                                    << "negative";
    // The 64 that an empty edit stands for is not lowered to the file's 10 lines, unlike a typed
    // count, so the write is refused.
    QTest::newRow("empty edit, short file") << numberLines(10, 1) << true << ""
                                            << "fewer";
    QTest::newRow("edit not a number") << numberLines(10, 1) << true << "12a"
                                       << "\"12a\" is an invalid integer in Override Size count";
    QTest::newRow("sample not a number") << QByteArray("1\r\nx\r\n") << false << ""
                                         << "\"x\" is an invalid integer in w.txt, line 2: not an "
                                            "integer";
}

void TstWaveform::refusals()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, override);
    QFETCH(QString, edit);
    QFETCH(QString, error);
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    prepareWrite(w, contents, override, edit);
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().contains(error), qPrintable(w.errors.first()));
    // Refusal comes before the first byte: the binary command must not go out ahead of a block
    // that will not follow. The edit also keeps what was typed.
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
    QCOMPARE(w->WFM_Size_Edit->text(), edit);
    // The DIAG view says it too, beside the size, where the written count would be.
    QCOMPARE(w->WFM_Sent_Label->toolTip(), w.errors.first());
}

void TstWaveform::stopsPlaybackFirst()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    choose(w, QStringLiteral("w.txt"), kEight);
    w->Override_WFM_Size_CheckBox->setChecked(false);
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("STOP"));
    // Opening the port and pressing RUN send commands of their own. They are left to arrive and
    // then cleared, so that the comparison below sees the write alone.
    settle(sim);
    sim.clearReceived();
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    // The stop command must come before the binary command, and the button must read RUN again
    // afterwards.
    QCOMPARE(settled(sim, "stop\nbinary 8\n" + kEightBlock + kCommit),
             "stop\nbinary 8\n" + kEightBlock + kCommit);
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("RUN"));
}

void TstWaveform::noRecordSendsNothing()
{
    Window w;
    // The design-time port name is COM1: the block must not go there unasked.
    SimInstrument &sim = w.fx.addSim(QStringLiteral("COM1"));
    choose(w, QStringLiteral("w.txt"), kEight);
    w->Override_WFM_Size_CheckBox->setChecked(false);
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
    // The port must not even be opened; the log line and the label are the only results.
    QVERIFY(!w->Serial->Active());
    QVERIFY(w.memo().last().contains(QStringLiteral("Waveform not written")));
    QCOMPARE(w->WFM_Sent_Label->text(), QStringLiteral("Waveform not written: the log says why."));
}

void TstWaveform::unreachedInstrumentIsSaid()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    choose(w, QStringLiteral("w.txt"), kEight);
    // The instrument goes away after the file is chosen, so the write passes the checks on count
    // and samples and fails when it sends its first command.
    sim.vanish();
    // Not a byte went: the operator who asked for the write is told so in a box, not only in
    // a log line on another view.
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().startsWith(
                 QStringLiteral("Waveform not written: the binary command did not reach COM1")),
             qPrintable(w.errors.first()));
    QCOMPARE(w->WFM_Sent_Label->toolTip(), w.errors.first());
    QVERIFY(w->WFM_Sent_Label->text().startsWith(QStringLiteral("Waveform not written: the")));
}

void TstWaveform::slowTextWrite()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    choose(w, QStringLiteral("w.txt"), QByteArray("0\r\n2048\r\n4095\r\n"));
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    settle(sim);
    sim.clearReceived();
    // The count is changed after RUN, so the new setup command has to carry 2. It also limits the
    // samples: 0 and 2048 go out as the hex digits 000 and 800, and 4095 is left out.
    w->WFM_Size_Edit->setText(QStringLiteral("2"));
    w->Write_WFM_slow_BitBtnClick();
    // The samples, then playback restarted with the controls as they are.
    QCOMPARE(settled(sim, QByteArray("load_wfm000800\nstop\nsetup 2 loop_1 255 trig_auto run\n")),
             QByteArray("load_wfm000800\nstop\nsetup 2 loop_1 255 trig_auto run\n"));
    QVERIFY(w.memo().contains(QStringLiteral("Command = load_wfm3 w.txt 2")));
}

void TstWaveform::offset()
{
    Window w;
    SimInstrument &sim = w.foundInstrument();
    auto *item = w->findChild<QRadioButton *>(QStringLiteral("Offset_RadioGroup_Item2"));
    // setChecked() does not emit clicked, so the handler is called by hand on the next line.
    item->setChecked(true);
    w->Offset_RadioGroupClick();
    // The bytes have left the program; under load the simulator may take a while to read them.
    waitForBytes(sim, 15);
    QCOMPARE(settled(sim, QByteArray("write_offset 2\n")), QByteArray("write_offset 2\n"));
}

// Widgets need a full application object, which this macro creates before it runs the slots.
QTEST_MAIN(TstWaveform)
#include "tst_waveform.moc"
