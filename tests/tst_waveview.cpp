/*
 * Checks how a chosen waveform is drawn and described, and what the window shows while it works.
 * The first tests call plotWaveform() and waveformStatistics() on lists of lines; the others go
 * through the window, where comparePlot() holds the chart series and the statistics label against
 * the values of the file. The event filters PaintRecorder and UpdateRecorder note the progress
 * bar's state during a transfer or a scan. The last tests measure whether texts fit their controls
 * and save a picture of the WAVE view.
 */
#include "clocksearch.h"
#include "conversions.h"
#include "formats.h"
#include "wavechartview.h"
#include "waveform.h"
#include "waveformplot.h"
#include "windowfixture.h"

#include <QAreaSeries>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QProgressBar>
#include <QScatterSeries>
#include <QValueAxis>
#include <QtTest>
#include <cmath>

namespace {
const QColor kGrey(128, 128, 128);

// The file of the window tests: a ramp that passes through the values whose bytes the
// adjustment changes, and a few lines outside the ranges.
QList<qint64> rampValues(int count)
{
    QList<qint64> values;
    // The step of 37 takes the ramp above 4095 at index 111 (4107) and wraps it at index 122,
    // where 4514 becomes 14.
    for (int i = 0; i < count; ++i)
        values.append((i * 37) % 4500);
    // The fixed values sit at indices 5 to 8, so count must be at least 9.
    values[5] = 70000; // outside 0..65535: sent as 4464
    values[6] = -5;
    values[7] = 10;    // 00 0A is sent as 00 09
    values[8] = 65539; // 00 03 on the wire, then 00 02
    return values;
}

QByteArray fileText(const QList<qint64> &values)
{
    QByteArray out;
    for (qint64 v : values)
        out += QByteArray::number(v) + "\r\n";
    return out;
}

// The encoder itself decides which samples reach the instrument changed.
bool changedOnWire(qint64 v)
{
    // The plain big-endian form of the low 16 bits is compared with what the encoder produces.
    // Lost high bits alone do not count as a change: 70000 is sent as 4464, bytes 11 70, which the
    // encoder leaves as they are.
    const auto u = quint32(qint32(v));
    const char raw[2] = {char((u >> 8) & 0xFF), char(u & 0xFF)};
    return EncodeSampleBlock(QStringList{QString::number(v)}, 1) != QByteArray(raw, 2);
}

void choose(Window &w, const QString &name, const QByteArray &contents)
{
    const QString path = w.fx.dir() + QLatin1Char('/') + name;
    writeFile(path, contents);
    // Captured by value, because the chooser remains installed after this function has returned.
    w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) { return path; };
    QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
}

// Compares what the WAVE view draws with the values of the file and the part a write sends
// (none when the count is refused).
void comparePlot(Window &w, const QList<qint64> &values, int sent, bool refused = false)
{
    WaveChartView *view = w->Wave_ChartView;
    // Both counts are checked first, so the at() calls in the loop stay in range. A failed check
    // leaves only this helper: the failure is recorded and the calling test goes on.
    QCOMPARE(view->sentSeries()->count(), sent);
    QCOMPARE(view->unsentSeries()->count(), values.size() - sent);
    QList<QPointF> adjusted;
    for (int i = 0; i < values.size(); ++i) {
        const QPointF expected(i, double(values.at(i)));
        // The two series share one numbering. With 100 sent, sample 100 is the first point of the
        // unsent series and still has x = 100.
        const QPointF drawn =
            i < sent ? view->sentSeries()->at(i) : view->unsentSeries()->at(i - sent);
        if (drawn != expected)
            QFAIL(qPrintable(QStringLiteral("sample %1: drawn (%2, %3), file %4")
                                 .arg(i)
                                 .arg(drawn.x())
                                 .arg(drawn.y())
                                 .arg(values.at(i))));
        // A marked point lies at the value in the file, not at the value the instrument receives,
        // and only within the part that is sent.
        if (i < sent && changedOnWire(values.at(i)))
            adjusted.append(expected);
    }
    QCOMPARE(view->adjustedSeries()->points(), adjusted);
    // Guards against comparing two empty lists: unless nothing is sent, the data must hold at
    // least one sample that changes. With rampValues() the 10 at index 7 ensures this once 8
    // samples are sent.
    QVERIFY(!adjusted.isEmpty() || sent == 0);
    const QString stats = w->Wave_Stats_Label->text();
    // The refusal text must be present exactly when the caller expects it.
    QVERIFY2(refused == stats.contains(QStringLiteral("the next write is refused")),
             qPrintable(stats));
    if (!refused)
        QVERIFY2(stats.endsWith(QStringLiteral("\nnext write sends %1, %2 changed on the wire")
                                    .arg(sent)
                                    .arg(adjusted.size())),
                 qPrintable(stats));
}

// What the progress bar showed each time it was painted.
class PaintRecorder : public QObject
{
public:
    // The filter sees each event before the bar does. Neither recorder declares signals or slots,
    // so they work without Q_OBJECT.
    explicit PaintRecorder(QProgressBar *bar) : m_bar(bar) { bar->installEventFilter(this); }
    struct Paint
    {
        int value;
        QString text;
    };
    QList<Paint> paints;
    // Optional hook that runs inside the paint event, after the entry is appended, so that
    // paints.last() is the current state.
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_bar && event->type() == QEvent::Paint) {
            paints.append({m_bar->value(), m_bar->text()});
            if (onPaint)
                onPaint();
        }
        // Returning false passes the event on; with true the bar would not be painted at all.
        return false;
    }

private:
    QProgressBar *m_bar;
};

// The window's own repaints, which only the event loop delivers, with the bar's value then.
class UpdateRecorder : public QObject
{
public:
    UpdateRecorder(QWidget *window, QProgressBar *bar) : m_bar(bar)
    {
        window->installEventFilter(this);
    }
    QList<int> values;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only repaints while the bar is visible are kept, which leaves out those from before and
        // after the work.
        if (event->type() == QEvent::UpdateRequest && m_bar->isVisible())
            values.append(m_bar->value());
        return false;
    }

private:
    QProgressBar *m_bar;
};

void postClick(QWidget *target)
{
    const QPointF at(5, 5);
    // The events are posted and not sent, so they wait for the event loop instead of being handled
    // within the paint event this is called from. The queue takes ownership of them, hence the
    // new.
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, at,
                                                        target->mapToGlobal(at), Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    // A release reports the buttons still held, so the second button argument is NoButton here and
    // LeftButton for the press.
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, at,
                                                        target->mapToGlobal(at), Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}
} // namespace

// The pure functions come first, then the window tests. Each of those builds a Window of its own
// and sets up the file it needs.
class TstWaveView : public QObject
{
    Q_OBJECT

private slots:
    void plotWaveform_data();
    void plotWaveform();
    void statistics();
    void waveTab_data();
    void waveTab();
    void plotFollowsTheFile();
    void refusedCountSendsNothing();
    void badLineRefusesTheWrite();
    void zoom();
    void transferKeepsPainting();
    void scanShowsThePortTried();
    void labelsFit_data();
    void labelsFit();
    void screenshot();
};

void TstWaveView::plotWaveform_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("sentCount");
    QTest::addColumn<QList<int>>("adjusted"); // indices
    QTest::addColumn<int>("outside16");
    QTest::addColumn<int>("outside12");
    QTest::addColumn<int>("notIntegers");
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<qint64>("maximum");
    const QStringList eight{"0", "3", "4", "10", "772", "2570", "511", "-1"};
    // Indices 1 to 5 hold 3, 4, 10, 772 and 2570, which contain bytes that get replaced. Only -1
    // lies outside the ranges, and it counts in both of them.
    QTest::newRow("the eight samples, all sent")
        << eight << 8 << QList<int>{1, 2, 3, 4, 5} << 1 << 1 << 0 << qint64(-1) << qint64(2570);
    // The count limits the adjusted list, but the minimum, the maximum and the range counts still
    // cover the whole file.
    QTest::newRow("only the first three sent")
        << eight << 3 << QList<int>{1, 2} << 1 << 1 << 0 << qint64(-1) << qint64(2570);
    QTest::newRow("count beyond the file")
        << eight << 99 << QList<int>{1, 2, 3, 4, 5} << 1 << 1 << 0 << qint64(-1) << qint64(2570);
    QTest::newRow("nothing sent") << eight << 0 << QList<int>{} << 1 << 1 << 0 << qint64(-1)
                                  << qint64(2570);
    // The first four values lie outside 0..65535, and 4096 adds a fifth outside 0..4095. Only
    // 65539 is adjusted: its low 16 bits are 00 03, while 65536 leaves 00 00.
    QTest::newRow("high bits dropped on the wire")
        << QStringList{"65536", "65539", "2147483647", "-2147483648", "4096", "4095"} << 6
        << QList<int>{1} << 4 << 5 << 0 << qint64(-2147483648LL) << qint64(2147483647);
    // The first four values have the high bytes 3, 4, 10 and 10. The other three, 02 FF, 05 00 and
    // 0B 00, are their neighbours and must stay unchanged.
    QTest::newRow("high byte 3, 4 and 10")
        << QStringList{"768", "1279", "2560", "2815", "767", "1280", "2816"} << 7
        << QList<int>{0, 1, 2, 3} << 0 << 0 << 0 << qint64(767) << qint64(2816);
    // "x", the empty line and "1.5" are counted as not integers. " 12" and "+7" are read, which
    // gives the minimum 7 and the maximum 12.
    QTest::newRow("lines that are not integers")
        << QStringList{" 12", "x", "", "+7", "1.5"} << 5 << QList<int>{} << 0 << 0 << 3 << qint64(7)
        << qint64(12);
    // Without values there is no real minimum or maximum; both are reported as 0.
    QTest::newRow("empty file") << QStringList{} << 10 << QList<int>{} << 0 << 0 << 0 << qint64(0)
                                << qint64(0);
}

void TstWaveView::plotWaveform()
{
    QFETCH(QStringList, lines);
    QFETCH(int, sentCount);
    QFETCH(QList<int>, adjusted);
    QFETCH(int, outside16);
    QFETCH(int, outside12);
    QFETCH(int, notIntegers);
    QFETCH(qint64, minimum);
    QFETCH(qint64, maximum);
    const WaveformPlot plot = ::plotWaveform(lines, sentCount);
    // The count asked for is limited to the lines there are: 99 for eight lines gives 8.
    const int sent = qBound(0, sentCount, int(lines.size()));
    QCOMPARE(plot.lineCount, lines.size());
    QCOMPARE(plot.sentCount, sent);
    // Every integer line is one point, in order, on the side of the count it lies on.
    QList<QPointF> all = plot.sent + plot.unsent;
    QCOMPARE(all.size(), lines.size() - notIntegers);
    // x is the index of the line in the file. A line that is not an integer therefore leaves a gap
    // and does not shift the points after it: "+7" keeps x = 3 behind two bad lines.
    for (const QPointF &p : all)
        QCOMPARE(p.y(), double(StrToInt(lines.at(int(p.x())))));
    for (const QPointF &p : plot.sent)
        QVERIFY(p.x() < sent);
    for (const QPointF &p : plot.unsent)
        QVERIFY(p.x() >= sent);
    QList<int> adjustedAt;
    for (const QPointF &p : plot.adjusted)
        adjustedAt.append(int(p.x()));
    QCOMPARE(adjustedAt, adjusted);
    QCOMPARE(plot.outside16, outside16);
    QCOMPARE(plot.outside12, outside12);
    QCOMPARE(plot.notIntegers, notIntegers);
    QCOMPARE(plot.minimum, minimum);
    QCOMPARE(plot.maximum, maximum);
}

void TstWaveView::statistics()
{
    const WaveformPlot plot =
        ::plotWaveform(QStringList{"0", "3", "4", "10", "772", "2570", "511", "-1"}, 8);
    // The part about lines that are not integers is left out when there are none; compare the last
    // case below.
    QCOMPARE(waveformStatistics(QStringLiteral("eight.txt"), plot),
             QStringLiteral("eight.txt   8 lines   min = -1   max = 2570\n"
                            "outside 0..65535 (high bits lost): 1   outside 0..4095: 1\n"
                            "next write sends 8, 5 changed on the wire"));
    // A file longer than a write can send: its own count, and how much of it is drawn.
    QVERIFY(
        waveformStatistics(QStringLiteral("long.txt"), plot, QString(), 12000)
            .startsWith(QStringLiteral("long.txt   12000 lines (the first 8 drawn)   min = -1")));
    // The unreadable line counts among the 2 lines but not in the minimum and maximum. The refusal
    // text takes the place of the line about the next write.
    const WaveformPlot bad = ::plotWaveform(QStringList{"x", "5"}, 0);
    QCOMPARE(waveformStatistics(QStringLiteral("b.txt"), bad, QStringLiteral("refused")),
             QStringLiteral("b.txt   2 lines   min = 5   max = 5   not integers: 1\n"
                            "outside 0..65535 (high bits lost): 0   outside 0..4095: 0\n"
                            "refused"));
}

void TstWaveView::waveTab_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
}

void TstWaveView::waveTab()
{
    QFETCH(int, button);
    Window w;
    QCOMPARE(fontColor(w->WAVE_Panel), kGrey);
    QVERIFY(!w->WAVE_Panel->font().bold() && w->WAVE_Panel->font().italic());
    QCOMPARE(w->WAVE_Panel->frameShadow(), QFrame::Raised);
    QCOMPARE(w->WAVE_Panel->font(), w->DIAG_Panel->font());
    QCOMPARE(w->WAVE_Panel->size(), w->REPL_Panel->size());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    // The start-up shows Serial_Panel for a while. Checking earlier would find a view other than
    // the one for DIAG.
    QTRY_VERIFY(!w->Serial_Panel->isVisible());
    auto press = [&](QWidget *tab) {
        QTest::mousePress(tab, Qt::MouseButton(button), {}, QPoint(5, 5));
    };
    // Which view shows, and that exactly its tab has the selected look.
    auto current = [&](QLabel *tab, QWidget *view) {
        // The casts give the list one element type; without them it could not be deduced from
        // different panel classes.
        for (QWidget *v :
             {static_cast<QWidget *>(w->User_Panel), static_cast<QWidget *>(w->Serial_Panel),
              static_cast<QWidget *>(w->Plot_Panel)}) {
            if (v->isVisible() != (v == view))
                return false;
        }
        for (QLabel *t : {w->DIAG_Panel, w->REPL_Panel, w->WAVE_Panel}) {
            const bool selected = t == tab;
            // The selected tab is black, bold and sunken, the others grey, not bold and raised.
            // Italic applies to both.
            if (fontColor(t) != (selected ? QColor(0, 0, 0) : kGrey) ||
                t->font().bold() != selected || !t->font().italic() ||
                t->frameShadow() != (selected ? QFrame::Sunken : QFrame::Raised))
                return false;
        }
        return true;
    };
    QVERIFY(current(w->DIAG_Panel, w->User_Panel));
    // The presses below go through all six changes from one tab to another, and the second press
    // on WAVE checks that a selected tab stays selected.
    press(w->WAVE_Panel);
    QVERIFY(current(w->WAVE_Panel, w->Plot_Panel));
    press(w->WAVE_Panel);
    QVERIFY(current(w->WAVE_Panel, w->Plot_Panel));
    press(w->REPL_Panel);
    QVERIFY(current(w->REPL_Panel, w->Serial_Panel));
    press(w->WAVE_Panel);
    QVERIFY(current(w->WAVE_Panel, w->Plot_Panel));
    press(w->DIAG_Panel);
    QVERIFY(current(w->DIAG_Panel, w->User_Panel));
    press(w->REPL_Panel);
    QVERIFY(current(w->REPL_Panel, w->Serial_Panel));
    press(w->DIAG_Panel);
    QVERIFY(current(w->DIAG_Panel, w->User_Panel));
}

void TstWaveView::plotFollowsTheFile()
{
    Window w;
    QCOMPARE(w->Wave_Stats_Label->text(), QStringLiteral("No File Selected."));
    QCOMPARE(w->Wave_ChartView->sentSeries()->count() + w->Wave_ChartView->unsentSeries()->count(),
             0);
    // No samples to count: the sample axis shows no numbers (they read "0 0 0 0 0 1").
    const auto sampleAxis = [&w] {
        return w->Wave_ChartView->chart()->axes(Qt::Horizontal).constFirst();
    };
    // The numbers are hidden by a fully transparent label colour, and choosing a file makes them
    // opaque again.
    QCOMPARE(sampleAxis()->labelsColor().alpha(), 0);

    // Chosen: Override Size is ticked with 512 at start.
    const QList<qint64> values = rampValues(600);
    choose(w, QStringLiteral("ramp.txt"), fileText(values));
    comparePlot(w, values, 512);
    QCOMPARE(sampleAxis()->labelsColor().alpha(), 255);
    const QString stats = w->Wave_Stats_Label->text();
    QVERIFY2(stats.startsWith(QStringLiteral("ramp.txt   600 lines   min = -5   max = 70000\n")),
             qPrintable(stats));
    int outside12 = 0;
    for (qint64 v : values)
        outside12 += v < 0 || v > 4095;
    // The three are 70000, -5 and 65539 from rampValues(). The other count is worked out above,
    // since it depends on how far the ramp runs.
    QVERIFY2(stats.contains(QStringLiteral("\noutside 0..65535 (high bits lost): 3   "
                                           "outside 0..4095: %1\n")
                                .arg(outside12)),
             qPrintable(stats));

    // A new count, typed; then the whole file; then a count larger than the file.
    w->WFM_Size_Edit->clear();
    // Typed key by key, so the plot goes through the counts 1 and 10 before it is compared at 100.
    QTest::keyClicks(w->WFM_Size_Edit, QStringLiteral("100"));
    comparePlot(w, values, 100);
    w->Override_WFM_Size_CheckBox->setChecked(false);
    comparePlot(w, values, 600);
    w->Override_WFM_Size_CheckBox->setChecked(true);
    w->WFM_Size_Edit->setText(QStringLiteral("5000"));
    comparePlot(w, values, 600);

    // Chosen again with Scale_WFM ticked: the plot shows the file as rewritten.
    w->WFM_Size_Edit->setText(QStringLiteral("512"));
    w->Scale_WFM_CheckBox->setChecked(true);
    // choose() writes the unscaled values again before the window reads the file, so they are
    // scaled once and match the list built below.
    choose(w, QStringLiteral("ramp.txt"), fileText(values));
    QList<qint64> scaled;
    for (qint64 v : values)
        scaled.append(scaleSample(qint32(v)));
    comparePlot(w, scaled, 512);
    QVERIFY(!w->Scale_WFM_CheckBox->isChecked());

    // A write rewrites the count it used; the plot follows that too.
    w.recordedInstrument();
    // An empty count stands for 64. The write puts that number into the edit, and the plot must
    // then show 64 samples as sent.
    w->WFM_Size_Edit->clear();
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    QCOMPARE(w->WFM_Size_Edit->text(), QStringLiteral("64"));
    comparePlot(w, scaled, 64);

    // The file changed on disk: showing the view reads it again, as a write would.
    const QList<qint64> other = rampValues(300);
    writeFile(w.fx.dir() + QStringLiteral("/ramp.txt"), fileText(other));
    // The path is the same but the contents are new, so the plot can match only if the handler
    // reads the file again. The count of 64 is kept.
    w->WAVE_PanelMouseDown();
    comparePlot(w, other, 64);
    QVERIFY(w.errors.isEmpty());
}

void TstWaveView::refusedCountSendsNothing()
{
    Window w;
    choose(w, QStringLiteral("w.txt"), fileText(rampValues(40)));
    // The key lands behind the 512 already in the edit, which makes "512x".
    QTest::keyClicks(w->WFM_Size_Edit, QStringLiteral("x"));
    // Refused means that no sample counts as sent, but all 40 are still drawn, in the unsent
    // series.
    comparePlot(w, rampValues(40), 0, true);
    QVERIFY(w->Wave_Stats_Label->text().endsWith(
        QStringLiteral("\nthe next write is refused: \"512x\" is an invalid integer in Override "
                       "Size count")));
    // An empty count means 64, more than this file holds.
    w->WFM_Size_Edit->clear();
    comparePlot(w, rampValues(40), 0, true);
    QVERIFY(
        w->Wave_Stats_Label->text().endsWith(QStringLiteral("fewer than the 64 samples to send.")));
    // A file that cannot be read any more: the view says so and draws nothing.
    QFile::remove(w.fx.dir() + QStringLiteral("/w.txt"));
    w->WAVE_PanelMouseDown();
    QCOMPARE(w->Wave_ChartView->sentSeries()->count() + w->Wave_ChartView->unsentSeries()->count(),
             0);
    QCOMPARE(w->Wave_Stats_Label->text(), QStringLiteral("w.txt is no longer there."));
    // A view that cannot be drawn is reported in its label alone, without an error box.
    QVERIFY(w.errors.isEmpty());
}

void TstWaveView::badLineRefusesTheWrite()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    const QList<qint64> values = rampValues(2000);
    // An editor's empty line after the last sample: the write would read it as a sample.
    choose(w, QStringLiteral("sine.txt"), fileText(values) + "\r\n");
    w->Override_WFM_Size_CheckBox->setChecked(false);
    const QString refusal = QStringLiteral(
        "the next write is refused: \"\" is an invalid integer in sine.txt, line 2001: empty line");
    QCOMPARE(w->Wave_Stats_Label->text().split(QLatin1Char('\n')).last(), refusal);
    QCOMPARE(w->Wave_ChartView->sentSeries()->count(), 0);
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    // The first 27 characters are "the next write is refused: ". The error box must give the same
    // reason as the label, without that introduction.
    QCOMPARE(w.errors, QStringList{refusal.mid(27)});
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
    // Within the count that goes out, the line does not matter.
    w->Override_WFM_Size_CheckBox->setChecked(true);
    comparePlot(w, values, 512);
}

void TstWaveView::zoom()
{
    Window w;
    choose(w, QStringLiteral("w.txt"), fileText(rampValues(1000)));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w->WAVE_PanelMouseDown();
    WaveChartView *view = w->Wave_ChartView;
    QValueAxis *x = view->xAxis();
    QValueAxis *y = view->yAxis();
    const double xMin = x->min();
    const double xMax = x->max();
    // The axis may reach somewhat beyond the samples 0..999, but by less than a tenth.
    QVERIFY(xMin <= 0 && xMax >= 999 && xMax < 1100);
    const double fullSpan = xMax - xMin;
    const double yMin = y->min();
    const double yMax = y->max();
    QVERIFY(yMin < -5 && yMax > 70000);

    // The wheel zooms in about the pointer, and out again.
    const QPoint centre = view->chart()->plotArea().center().toPoint();
    auto wheel = [&](int delta) {
        // 120 is one notch of a mouse wheel. The event goes to the viewport, which is where a
        // scroll area receives its mouse and wheel input.
        QWheelEvent event(centre, view->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &event);
    };
    wheel(120);
    QVERIFY(x->max() - x->min() < fullSpan * 0.85);
    // The pointer is in the middle of the plot, so zooming about it must leave the middle of the
    // axis nearly where it was.
    QVERIFY(std::abs((x->min() + x->max()) / 2 - (xMin + xMax) / 2) < 10);
    wheel(-120);
    QVERIFY(std::abs(x->max() - x->min() - fullSpan) < 1);

    // A rubber band zooms to its rectangle; a double click shows everything again.
    const QRectF area = view->chart()->plotArea();
    // The drag covers a quarter of the width, from 25 to 50 percent. The limits below, under 30
    // percent of the span and between 20 and 55 percent, leave room for rounding to pixels.
    const QPoint from =
        (area.topLeft() + QPointF(area.width() * 0.25, area.height() * 0.25)).toPoint();
    const QPoint to =
        (area.topLeft() + QPointF(area.width() * 0.5, area.height() * 0.75)).toPoint();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    QVERIFY2(x->max() - x->min() < fullSpan * 0.3,
             qPrintable(QString::number(x->max() - x->min())));
    QVERIFY(x->min() > xMin + fullSpan * 0.2 && x->max() < xMin + fullSpan * 0.55);
    // A right click zooms out.
    const double zoomedSpan = x->max() - x->min();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, centre);
    QVERIFY(x->max() - x->min() > zoomedSpan * 1.5);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    // The double click must restore the very limits read before the first wheel step, not merely
    // something close to them.
    QCOMPARE(x->min(), xMin);
    QCOMPARE(x->max(), xMax);
    QCOMPARE(y->min(), yMin);
    QCOMPARE(y->max(), yMax);
}

void TstWaveView::transferKeepsPainting()
{
    // An instrument that takes the block no faster than a 115200-baud line carries it.
    SimInstrument::Options slow;
    // A byte takes ten bits on the line, so 115200 baud carry 11520 bytes a second. The block of
    // 20000 bytes then takes about 1.7 seconds, long enough for repaints to happen during it.
    slow.readBytesPerSec = 11520;
    Window w;
    SimInstrument &sim = w.recordedInstrument(slow);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    // The start-up: scan, stop, the first clock preset.
    QTRY_VERIFY_WITH_TIMEOUT(sim.events().join(QLatin1Char('\n')).contains("set_clock"), 5000);
    QTest::qWait(100);
    QVERIFY(w->Serial->Active());

    QStringList lines;
    // 13 and 4096 have no common factor, so the 10000 samples run through all the values 0..4095,
    // including those with bytes that get replaced.
    for (int i = 0; i < waveform::kMaxSamples; ++i)
        lines.append(QString::number((i * 13) % 4096));
    choose(w, QStringLiteral("big.txt"), lines.join(QStringLiteral("\r\n")).toLatin1());
    w->Override_WFM_Size_CheckBox->setChecked(false);
    // The commands of the start-up are removed, so that the comparison below starts at the binary
    // command.
    sim.clearReceived();

    PaintRecorder recorder(w->Work_ProgressBar);
    UpdateRecorder updates(w.window.get(), w->Work_ProgressBar);
    bool clicked = false;
    recorder.onPaint = [&] {
        // A click that reaches the window during the transfer is not carried out.
        if (!clicked && recorder.paints.last().value > 0) {
            clicked = true;
            postClick(w->RUN_BitBtn);
        }
    };
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
    const qint64 took = t.elapsed();

    const QByteArray wire =
        "binary 10000\n" + EncodeSampleBlock(lines, 10000) + "write_binary_wfm_to_fpga\n";
    QCOMPARE(waitForBytes(sim, wire.size(), 5000), wire);
    // Delivers a click that might still be queued. If it were carried out, its commands would show
    // in the next comparison and the button would read STOP.
    QCoreApplication::processEvents();
    QCOMPARE(settled(sim, wire, 100), wire);
    QVERIFY(clicked);
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("RUN"));
    // The waits of the write are all still there.
    QVERIFY(took >= 520);

    // The window was repainted while the block went out (the event loop alone delivers these)...
    const auto midway = [](int v) { return v > 0 && v < 20000; };
    QVERIFY(std::any_of(updates.values.begin(), updates.values.end(), midway));
    QCOMPARE(updates.values.last(), 20000);
    // ... and the bar showed the bytes sent so far.
    int during = 0;
    int last = 0;
    for (const PaintRecorder::Paint &p : recorder.paints) {
        // The value may repeat from one paint to the next but must not go back.
        QVERIFY(p.value >= last);
        last = p.value;
        QCOMPARE(p.text, QStringLiteral("%1 of 20000 bytes").arg(p.value));
        if (midway(p.value))
            ++during;
    }
    QVERIFY(during >= 1);
    QCOMPARE(last, 20000);
    QVERIFY(!w->Work_ProgressBar->isVisible());
    QVERIFY(w.errors.isEmpty());
}

void TstWaveView::scanShowsThePortTried()
{
    Window w;
    // Three ports answer nothing, so each costs the scan its two waits; no instrument.
    SimInstrument::Options silent;
    silent.silent = true;
    QList<SimInstrument *> sims;
    for (const char *com : {"COM1", "COM2", "COM3"})
        sims.append(&w.fx.addSim(QString::fromLatin1(com), silent));
    // Installed before the window is shown, because the scan belongs to the start-up and its first
    // paints would be missed otherwise.
    PaintRecorder recorder(w->Work_ProgressBar);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(w->Status_Label->text(), QStringLiteral("VRT52000 NOT FOUND !!"),
                              5000);
    QVERIFY(!w->Work_ProgressBar->isVisible());
    bool portShown = false;
    for (const PaintRecorder::Paint &p : recorder.paints) {
        QVERIFY2(p.text.startsWith(QStringLiteral("Scanning ")), qPrintable(p.text));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^Scanning COM(\\d+)$")).match(p.text);
        // Where the text names a port, the bar's value is that port's number: 2 for COM2. One such
        // paint is enough, since Qt may merge several updates into one.
        if (m.hasMatch()) {
            portShown = true;
            QCOMPARE(p.value, m.captured(1).toInt());
        }
    }
    QVERIFY(portShown);
    // The queries on the wire are those of a scan without the progress.
    for (SimInstrument *sim : sims)
        QCOMPARE(settled(*sim, QByteArray("get_model\n"), 20), QByteArray("get_model\n"));
}

void TstWaveView::labelsFit_data()
{
    // The name is used to look the control up by its object name and to decide which text
    // labelsFit() puts into it.
    QTest::addColumn<QString>("control");
    QTest::newRow("WFM_Size_Label") << QStringLiteral("WFM_Size_Label");
    QTest::newRow("Synth_Values_Label") << QStringLiteral("Synth_Values_Label");
    QTest::newRow("Active_CheckBox") << QStringLiteral("Active_CheckBox");
    QTest::newRow("Wave_Label") << QStringLiteral("Wave_Label");
}

void TstWaveView::labelsFit()
{
    QFETCH(QString, control);
    Window w;
    QWidget *widget = w->findChild<QWidget *>(control);
    QVERIFY(widget);
    if (control == QLatin1String("WFM_Size_Label")) {
        choose(w, QStringLiteral("full.txt"), numberLines(waveform::kMaxSamples, 1));
        QCOMPARE(w->WFM_Size_Label->text(), QStringLiteral("WFM Size = 10000"));
    } else if (control == QLatin1String("Synth_Values_Label")) {
        // The longest settings text of any accepted rate: F takes up to four digits.
        QString longest;
        double longestRate = 0;
        // Tries 20001 evenly spaced rates, both limits included. Each must have a solution, and
        // the first rate with the longest text is kept.
        for (int i = 0; i <= 20000; ++i) {
            const double rate = clock_search::kMinTarget +
                                (clock_search::kMaxTarget - clock_search::kMinTarget) * i / 20000.0;
            const std::optional<ClockState> clock = ComputeClockSettings(rate);
            QVERIFY(clock);
            const QString text = settingsText(*clock);
            if (text.size() > longest.size()) {
                longest = text;
                longestRate = rate;
            }
        }
        // Only the length is compared. If a change to the search allowed longer texts, this would
        // fail and the width of the label would have to be looked at again.
        QCOMPARE(longest.size(), QStringLiteral("D=5, N=395, F=1290, M=2095").size());
        // 17 significant digits give back the same double when read, so the window computes the
        // settings for exactly the rate found above.
        w->Target_Edit->setText(QString::number(longestRate, 'g', 17));
        QTest::mouseClick(w->Set_Custom_Button, Qt::LeftButton);
        QCOMPARE(w->Synth_Values_Label->text(), longest);
    } else if (control == QLatin1String("Active_CheckBox")) {
        QCOMPARE(w->Active_CheckBox->text(), QStringLiteral("Show Active COMs"));
    }
    // Used only in the failure message: it names the font really in use, on which the width
    // depends.
    const QFontInfo font(widget->font());
    QVERIFY2(widget->sizeHint().width() <= widget->width(),
             qPrintable(QStringLiteral("%1 needs %2 pixels, has %3 (%4 %5 px)")
                            .arg(widget->property("text").toString())
                            .arg(widget->sizeHint().width())
                            .arg(widget->width())
                            .arg(font.family())
                            .arg(font.pixelSize())));
    // The height may exceed the control by two pixels; the width has no such allowance.
    QVERIFY(widget->sizeHint().height() <= widget->height() + 2);
    QVERIFY(w.errors.isEmpty());
}

void TstWaveView::screenshot()
{
    Window w;
    // A sine of 2000 samples in the 12-bit range, of which the next write sends 1500.
    QByteArray text;
    // The values run from 0 to 4095 with a period of 1000 samples, so the file holds two periods
    // and the sent part ends in the middle of the second.
    for (int i = 0; i < 2000; ++i)
        text +=
            QByteArray::number(qRound(2047.5 + 2047.5 * std::sin(i * 2 * M_PI / 1000))) + "\r\n";
    choose(w, QStringLiteral("sine.txt"), text);
    w->WFM_Size_Edit->setText(QStringLiteral("1500"));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    // The start-up must be over before the picture is taken, otherwise its view or the progress
    // bar would be in it.
    QTRY_VERIFY(!w->Serial_Panel->isVisible());
    QTRY_VERIFY(!w->Work_ProgressBar->isVisible());
    QTest::mousePress(w->WAVE_Panel, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(w->Plot_Panel->isVisible());
    // The picture goes to the folder named by the variable, or to the system's temporary folder
    // when it is not set.
    const QString dir = qEnvironmentVariable("VRT520_SCREENSHOT_DIR", QDir::tempPath());
    const QImage shot = w->grab().toImage();
    // The image is measured in device pixels, so this holds for an 800 by 600 window on a display
    // with a scale factor of 1.
    QCOMPARE(shot.size(), QSize(800, 600));
    QVERIFY(shot.save(dir + QStringLiteral("/vrt520-wave.png")));
}

QTEST_MAIN(TstWaveView)
#include "tst_waveview.moc"
