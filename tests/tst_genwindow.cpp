/*
 * Tests the path of a generated waveform from the generator panel to a text file and on to a
 * simulated instrument. The tests set widgets and click buttons as an operator would, then compare
 * labels, file bytes and received bytes with what the panel's own block and clock proposal
 * predict. File choices and replace questions are answered by callbacks put in place of dialogs,
 * so a run needs nobody at the screen. Order matters within a test: the panel is set up first, its
 * block or proposal is copied as the reference, and then the click under test is made.
 */
#include "clocksearch.h"
#include "generator.h"
#include "generatorpanel.h"
#include "wavechartview.h"
#include "waveform.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {
// Closes the expected bytes of every sample write below, after the "binary" count line and the
// encoded samples.
const QByteArray kCommit("write_binary_wfm_to_fpga\n");

// The samples' lines as the file holds them.
QStringList sampleLines(const QList<int> &samples)
{
    // One entry per sample, in block order and without line ends, so 7 and 8 give "7" and "8".
    // EncodeSampleBlock gets this list together with a count, and the count may be smaller than
    // the list, as in the write cut to 512 of 1000.
    QStringList lines;
    for (int s : samples)
        lines.append(QString::number(s));
    return lines;
}

// Answers the save dialog with a fixed path, then clicks Save As. The lambda holds its own copy of
// the path because it stays installed after this helper returns. An empty path stands for a
// cancelled dialog.
void saveTo(Window &w, const QString &path)
{
    w->Generator_Panel->saveChooser = [path](QWidget *, const QString &) { return path; };
    QTest::mouseClick(w->Generator_Panel->Gen_Save_As_Button, Qt::LeftButton);
}

// Checks the preview against the block without asking for one point per sample: each point's x is
// used as an index into the block, and its y must equal that sample. The first and last samples
// and both extremes must be among the points, so a thinned plot cannot lose a peak. A failed check
// returns from this helper, not from the test that called it; the test runs on but is still marked
// failed.
void comparePreview(GeneratorPanel *g, const QList<int> &block)
{
    const QList<QPointF> points = g->Gen_ChartView->sentSeries()->points();
    QVERIFY(!points.isEmpty());
    QCOMPARE(points.first(), QPointF(0, block.first()));
    QCOMPARE(points.last(), QPointF(block.size() - 1, block.last()));
    double lo = points.first().y();
    double hi = lo;
    for (const QPointF &p : points) {
        QCOMPARE(p.y(), double(block.at(int(p.x()))));
        lo = qMin(lo, p.y());
        hi = qMax(hi, p.y());
    }
    QCOMPARE(lo, double(*std::min_element(block.begin(), block.end())));
    QCOMPARE(hi, double(*std::max_element(block.begin(), block.end())));
}

// QLineEdit does not emit editingFinished from setText, so the signal is emitted by hand, as if
// the operator had pressed Enter or left the field.
void typeWanted(GeneratorPanel *g, const QString &hz)
{
    g->Gen_Wanted_Edit->setText(hz);
    emit g->Gen_Wanted_Edit->editingFinished();
}
} // namespace

// Each test function builds its own Window as a local, once per data row, so widget settings do
// not carry over and an early return from a failed check still destroys it. Qt Test does not run a
// slot ending in _data as a test; it calls it to fill the rows for the slot of the same name.
class TstGenWindow : public QObject
{
    Q_OBJECT

private slots:
    void generateSaveWrite_data();
    void generateSaveWrite();
    void savedBlockWrittenShortIsSaid();
    void saveFailureKeepsTheChoice();
    void saveAsAsksBeforeReplacing_data();
    void saveAsAsksBeforeReplacing();
    void formulaErrorInThePanel();
    void setClockTakesTheProposal();
    void proposalAtTheClockNow();
    void flatBlocksAreRefused();
    void wireChangesSaidBeforeSaving_data();
    void wireChangesSaidBeforeSaving();
};

void TstGenWindow::generateSaveWrite_data()
{
    // Column names and types must match the QFETCH lines of the test exactly, since they are
    // looked up by name at run time.
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("periods");
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("bits");
    QTest::newRow("formula, 1500 samples")
        << "formula" << 1500 << 3 << "sin(2*pi*t) + 0.2*sin(2*pi*5*t)"
        << "9-bit";
    // Values of 768..1279 and 2560..2815 go out changed by the control-byte adjustment.
    QTest::newRow("saw up, every value") << "saw-up" << 4096 << 1 << ""
                                         << "12-bit";
}

void TstGenWindow::generateSaveWrite()
{
    QFETCH(QString, shape);
    QFETCH(int, samples);
    QFETCH(int, periods);
    QFETCH(QString, formula);
    QFETCH(QString, bits);
    Window w;
    SimInstrument &sim = w.foundInstrument();
    GeneratorPanel *g = w->Generator_Panel;
    g->Gen_Shape_ComboBox->setCurrentText(shape);
    g->Gen_Bits_ComboBox->setCurrentText(bits);
    g->Gen_Formula_Edit->setText(formula);
    emit g->Gen_Formula_Edit->editingFinished();
    g->Gen_Samples_SpinBox->setValue(samples);
    g->Gen_Periods_SpinBox->setValue(periods);
    g->Gen_Amplitude_SpinBox->setValue(0.8);
    QVERIFY2(g->problem().isEmpty(), qPrintable(g->problem()));
    // Copied before the save, so that preview, file and wire are all held against the same
    // samples.
    const QList<int> block = g->block().samples;
    QCOMPARE(block.size(), samples);
    // The panel's plot shows the block as it stands: its ends, its lowest and highest sample.
    comparePreview(g, block);

    const QString path = w.fx.dir() + QStringLiteral("/gen.txt");
    saveTo(w, path);
    QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join('\n')));
    // Compared byte for byte, line ends included.
    QCOMPARE(readFile(path), generator::waveformText(block));
    // Chosen as "GET WFM from file" chooses a file.
    QCOMPARE(w->GET_WFM_Edit->text(), QStringLiteral("gen.txt"));
    QCOMPARE(w->Path_StatusBar->currentMessage(), QDir::toNativeSeparators(path));
    QCOMPARE(w->WFM_Size_Label->text(), QStringLiteral("WFM Size = %1").arg(samples));
    QCOMPARE(w->session().LoadedWfmSize.text(), QString::number(samples));
    // The chart splits the samples over two series; their counts must add up to the whole block,
    // so none is dropped or drawn in both.
    QCOMPARE(w->Wave_ChartView->sentSeries()->count() + w->Wave_ChartView->unsentSeries()->count(),
             samples);

    // With the override on, the size field could cut the write short; this test wants the full
    // count on the wire.
    w->Override_WFM_Size_CheckBox->setChecked(false);
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    // The count line and the encoded block must agree. The first row expects "binary 1500", a line
    // feed, 1500 encoded samples, then the commit line.
    const QByteArray wire = "binary " + QByteArray::number(samples) + "\n" +
                            EncodeSampleBlock(sampleLines(block), samples) + kCommit;
    QCOMPARE(waitForBytes(sim, wire.size()), wire);
    QCOMPARE(settled(sim, wire, 20), wire);
    QVERIFY(w.errors.isEmpty());
}

void TstGenWindow::savedBlockWrittenShortIsSaid()
{
    Window w;
    SimInstrument &sim = w.foundInstrument();
    GeneratorPanel *g = w->Generator_Panel;
    g->Gen_Samples_SpinBox->setValue(1000);
    // Override Size is ticked at 512 as the window starts; the generated block plays its
    // frequency only whole, so saving it unticks Override Size, and says so.
    QVERIFY(w->Override_WFM_Size_CheckBox->isChecked());
    saveTo(w, w.fx.dir() + QStringLiteral("/gen.txt"));
    QVERIFY(!w->Override_WFM_Size_CheckBox->isChecked());
    QVERIFY(w.memo().contains(QStringLiteral(
        "Override Size unticked: the next write sends all 1000 samples of the generated block.")));
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    QByteArray wire =
        "binary 1000\n" + EncodeSampleBlock(sampleLines(g->block().samples), 1000) + kCommit;
    QCOMPARE(waitForBytes(sim, wire.size()), wire);
    // The received bytes are compared as a whole, so the first write has to be dropped before the
    // second is checked.
    sim.clearReceived();
    // Ticked again by the operator: the DIAG view says the cut before the write and what went
    // out after it.
    w->Override_WFM_Size_CheckBox->setChecked(true);
    w->WFM_Size_Edit->setText(QStringLiteral("512"));
    QCOMPARE(w->WFM_Sent_Label->text(), QStringLiteral("sends 512 of 1000 samples: Override Size"));
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    // All 1000 lines go in again, but the count of 512 limits the encoding, so the expected bytes
    // carry the first part of the same block.
    wire = "binary 512\n" + EncodeSampleBlock(sampleLines(g->block().samples), 512) + kCommit;
    QCOMPARE(waitForBytes(sim, wire.size()), wire);
    QCOMPARE(w->WFM_Sent_Label->text(), QStringLiteral("Wrote 512 of 1000 samples to COM1."));
    QVERIFY(w.errors.isEmpty());
}

void TstGenWindow::saveFailureKeepsTheChoice()
{
    Window w;
    const QString chosen = w.fx.dir() + QStringLiteral("/chosen.txt");
    // Three samples under another name, so a choice that survives shows as "chosen.txt" with size
    // 3 and cannot be mistaken for the generated block.
    writeFile(chosen, "1\r\n2\r\n3\r\n");
    w->OpenDialog1.chooser = [chosen](QWidget *, const QString &, const QString &) {
        return chosen;
    };
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
    // A folder that is not there: nothing is written, and the choice stays as it was.
    saveTo(w, w.fx.dir() + QStringLiteral("/no/such/folder/gen.txt"));
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors.first().contains(QStringLiteral("gen.txt")), qPrintable(w.errors.first()));
    QCOMPARE(w->GET_WFM_Edit->text(), QStringLiteral("chosen.txt"));
    QCOMPARE(w->WFM_Size_Label->text(), QStringLiteral("WFM Size = 3"));
    // A dialog cancelled: nothing happens.
    w.errors.clear();
    // The error list was emptied just before, so an entry found now could come only from the
    // cancelled save.
    saveTo(w, QString());
    QVERIFY(w.errors.isEmpty());
    QCOMPARE(w->GET_WFM_Edit->text(), QStringLiteral("chosen.txt"));
}

void TstGenWindow::saveAsAsksBeforeReplacing_data()
{
    // "answer" is what the replace question returns if it is put, "asked" whether it should be
    // put, and "written" whether the file should end up holding the new block. In the last two
    // rows the answer is no and the file is still written, which shows that the question was not
    // consulted.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("written");
    QTest::newRow("no suffix, file there, no") << "keep" << true << false << true << false;
    QTest::newRow("no suffix, file there, yes") << "keep" << true << true << true << true;
    QTest::newRow("no suffix, no file") << "keep" << false << false << false << true;
    // The name the dialog returned is the one its own question was about.
    QTest::newRow("suffix typed, file there") << "keep.txt" << true << false << false << true;
}

void TstGenWindow::saveAsAsksBeforeReplacing()
{
    QFETCH(QString, typed);
    QFETCH(bool, existing);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, written);
    Window w;
    const QString path = w.fx.dir() + QStringLiteral("/keep.txt");
    // Short, known content: if the replacement is refused, exactly these bytes must still be
    // there.
    const QByteArray old("7\r\n8\r\n9\r\n");
    if (existing)
        writeFile(path, old);
    QStringList questions;
    w->Generator_Panel->replaceConfirm = [&](QWidget *, const QString &p) {
        questions.append(p);
        return answer;
    };
    saveTo(w, w.fx.dir() + QLatin1Char('/') + typed);
    // Comparing the whole list checks the number of questions and their subject together. For
    // "keep" the question must name keep.txt, so the suffix has to be added before the check for
    // an existing file.
    QCOMPARE(questions, asked ? QStringList{path} : QStringList{});
    QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join('\n')));
    const QList<int> block = w->Generator_Panel->block().samples;
    QCOMPARE(readFile(path), written ? generator::waveformText(block) : old);
    QCOMPARE(w->GET_WFM_Edit->text(),
             written ? QStringLiteral("keep.txt") : QStringLiteral("No File Selected."));
    QCOMPARE(w.memo().filter(QStringLiteral("saved as")).size(), written ? 1 : 0);
}

void TstGenWindow::formulaErrorInThePanel()
{
    Window w;
    GeneratorPanel *g = w->Generator_Panel;
    g->Gen_Shape_ComboBox->setCurrentText(QStringLiteral("formula"));
    // Typed, with the caret still in the field: the plot and Save As follow each key, so
    // that what is shown is never an older formula's block.
    g->Gen_Formula_Edit->clear();
    // keyClicks sends one key at a time and nothing here emits editingFinished, so the error can
    // show only if the panel reacts to the text as it changes. The text stops one parenthesis
    // short.
    QTest::keyClicks(g->Gen_Formula_Edit, QStringLiteral("sin(2*pi*t"));
    QVERIFY2(g->Gen_Output_Label->text().contains(QStringLiteral("Missing parenthesis")),
             qPrintable(g->Gen_Output_Label->text()));
    QVERIFY(!g->Gen_Save_As_Button->isEnabled());
    // An empty series, not the last good curve, is expected while the formula is broken.
    QCOMPARE(g->Gen_ChartView->sentSeries()->count(), 0);
    // Mended, the block is back.
    g->Gen_Formula_Edit->setText(QStringLiteral("sin(2*pi*t)"));
    emit g->Gen_Formula_Edit->editingFinished();
    QVERIFY(g->Gen_Save_As_Button->isEnabled());
    comparePreview(g, g->block().samples);
}

void TstGenWindow::setClockTakesTheProposal()
{
    Window w;
    SimInstrument &sim = w.foundInstrument();
    GeneratorPanel *g = w->Generator_Panel;
    g->Gen_Periods_SpinBox->setValue(3);
    typeWanted(g, QStringLiteral("314159.265"));
    // Taken by value before the click, because the click changes the sample count and clock from
    // which the panel works. Everything after it is compared with this copy.
    const generator::Proposal p = g->clockProposal();
    QVERIFY(p.found);
    QTest::mouseClick(g->Gen_Set_Clock_Button, Qt::LeftButton);
    QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join('\n')));
    // The proposal may change the sample count but must keep the 3 periods the operator chose. The
    // frequency played is clock * periods / samples, so the clock has to fit both numbers.
    QCOMPARE(g->Gen_Samples_SpinBox->value(), p.samples);
    QCOMPARE(g->Gen_Periods_SpinBox->value(), 3);
    // As Set_Custom sets it: the panel shows the custom target, and the instrument gets the
    // very setting the proposal was figured with.
    QCOMPARE(w->Custom_Label->text(), QStringLiteral("CUSTOM"));
    QCOMPARE(w->session().ClockSettings.ActualFrequency, p.clock);
    // The order D, N, F, M is part of the command; the values come from the proposal itself, so a
    // setting worked out afresh with another result would fail here.
    const QByteArray wire = QStringLiteral("set_clock %1 %2 %3 %4\n")
                                .arg(p.setting.D)
                                .arg(p.setting.N)
                                .arg(p.setting.F)
                                .arg(p.setting.M)
                                .toLatin1();
    QCOMPARE(waitForBytes(sim, wire.size()), wire);
    // At the new clock, the block plays the proposal's frequency.
    QVERIFY2(g->Gen_Output_Label->text().startsWith(QStringLiteral("Plays 314.159")),
             qPrintable(g->Gen_Output_Label->text()));
}

void TstGenWindow::proposalAtTheClockNow()
{
    Window w;
    GeneratorPanel *g = w->Generator_Panel;
    // The session's clock is set directly, without a simulated instrument, to give round numbers:
    // 1.5 GHz / 1 MHz = 1500 samples for one period.
    w->session().ClockSettings = ComputeClockSettings(1.5e9).value();
    typeWanted(g, QStringLiteral("1e6"));
    QCOMPARE(g->atClockProposal().samples, 1500);
    QCOMPARE(g->atClockProposal().periods, 1);
    // QCOMPARE allows doubles a relative tolerance, which shrinks to nothing against 0.0, so the
    // proposal must hit the wanted frequency exactly.
    QCOMPARE(g->atClockProposal().errorHz, 0.0);
    // Moves the count away from 1500 first, so that finding 1500 afterwards proves the button set
    // it.
    g->Gen_Samples_SpinBox->setValue(100);
    QTest::mouseClick(g->Gen_Use_AtClock_Button, Qt::LeftButton);
    QCOMPARE(g->Gen_Samples_SpinBox->value(), 1500);
    // The whole text is compared, and the 34 changed samples belong to the panel's starting shape,
    // bits and amplitude. Changing one of those defaults can change this number.
    QCOMPARE(g->Gen_Output_Label->text(),
             QStringLiteral("Plays 1 MHz at a clock of 1.5 GHz. 34 of 1500 samples change on the "
                            "wire, by up to 1 code."));
}

void TstGenWindow::flatBlocksAreRefused()
{
    Window w;
    GeneratorPanel *g = w->Generator_Panel;
    w->session().ClockSettings = ComputeClockSettings(1.5e9).value();
    // Two samples of one period fall at 0 and 180 degrees, where a sine is zero both times, so the
    // block would be a flat line. At phase 90 they fall on 1 and -1.
    g->Gen_Samples_SpinBox->setValue(2);
    QVERIFY2(g->problem().contains(QStringLiteral("a sine needs 3 samples a period")),
             qPrintable(g->problem()));
    QCOMPARE(g->Gen_Output_Label->text(), g->problem());
    QVERIFY(!g->Gen_Save_As_Button->isEnabled());
    // A refused block is empty, so code that reads its first or last sample must check for that.
    QVERIFY(g->block().samples.isEmpty());
    // At its peaks the same two samples hold the sine.
    g->Gen_Phase_SpinBox->setValue(90);
    QVERIFY2(g->problem().isEmpty(), qPrintable(g->problem()));
    QVERIFY(g->Gen_Save_As_Button->isEnabled());
    QVERIFY2(g->Gen_Output_Label->text().startsWith(QStringLiteral("Plays 750 MHz")),
             qPrintable(g->Gen_Output_Label->text()));
    // Half the clock at phase 0: the proposal is named flat and cannot be taken.
    g->Gen_Phase_SpinBox->setValue(0);
    typeWanted(g, QStringLiteral("7.5e8"));
    // 1.5 GHz / 750 MHz = 2 samples, the same flat case reached from the wanted frequency. The
    // proposal is still worked out and shown, but its button stays disabled.
    QCOMPARE(g->atClockProposal().samples, 2);
    QVERIFY2(g->Gen_AtClock_Label->text().endsWith(QStringLiteral("(one level only: no sine)")),
             qPrintable(g->Gen_AtClock_Label->text()));
    QVERIFY(!g->Gen_Use_AtClock_Button->isEnabled());
}

void TstGenWindow::wireChangesSaidBeforeSaving_data()
{
    // "said" is matched against the end of the label, so the first row can leave out the number of
    // changed samples while the second pins it at 146.
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QString>("said");
    QTest::newRow("the default range") << "9-bit"
                                       << "of 1000 samples change on the wire, by up to 1 code.";
    QTest::newRow("12-bit") << "12-bit"
                            << "146 of 1000 samples change on the wire, by up to 256 codes.";
}

void TstGenWindow::wireChangesSaidBeforeSaving()
{
    QFETCH(QString, bits);
    QFETCH(QString, said);
    Window w;
    GeneratorPanel *g = w->Generator_Panel;
    // Checks the starting range before touching it; otherwise the first row, which selects 9-bit
    // again, would not show that 9-bit is the default.
    QCOMPARE(g->Gen_Bits_ComboBox->currentText(), QStringLiteral("9-bit"));
    g->Gen_Bits_ComboBox->setCurrentText(bits);
    g->Gen_Samples_SpinBox->setValue(1000);
    QVERIFY2(g->Gen_Output_Label->text().endsWith(said), qPrintable(g->Gen_Output_Label->text()));
}

// Supplies main() with the application object that widgets need. The class with Q_OBJECT is
// defined in this .cpp, so its moc output has to be included here, after the class.
QTEST_MAIN(TstGenWindow)
#include "tst_genwindow.moc"
