/*
 * Checks the waveform generator through direct library calls, with neither the program nor an
 * instrument. Most tests make a block with generate() and compare its codes with values worked out
 * by hand, with a second way to the same block, or with what a saved file or the wire encoding
 * holds. The clock and block proposals are compared with exhaustive searches in the unnamed
 * namespace, which rank candidates by the same closer() as the tests. The list of reachable clocks
 * is the one state shared between tests; it is built on first use and not changed after that.
 */
#include "atomicfile.h"
#include "clocksearch.h"
#include "conversions.h"
#include "frequencyplan.h"
#include "generator.h"
#include "waveform.h"
#include "waveformplot.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace generator;
Q_DECLARE_METATYPE(generator::Params)

namespace {
// In the 12-bit range, whose codes the cases below name.
Params params(Shape shape, int samples, int periods = 1)
{
    Params p;
    // Params starts at 9 bits, so the width is set here; cases for 16 bits overwrite it
    // afterwards.
    p.bits = 12;
    p.shape = shape;
    p.samples = samples;
    p.periods = periods;
    return p;
}

// Serves failure messages. 17 significant digits tell any two different doubles apart, so two
// proposals that differ in the last bit do not print alike.
QString describe(const Proposal &p)
{
    return QStringLiteral("%1 samples, %2 periods at %3 Hz: %4 Hz, error %5 Hz")
        .arg(p.samples)
        .arg(p.periods)
        .arg(p.clock, 0, 'g', 17)
        .arg(p.frequency, 0, 'g', 17)
        .arg(p.errorHz, 0, 'g', 6);
}

// Every pair of samples and periods, tried one by one.
Proposal everyBlockAtClock(double wanted, double clock)
{
    // An empty Proposal has found false, and the loop takes its first candidate on that alone,
    // before errorHz means anything.
    Proposal best;
    // Samples go upwards and a candidate must be strictly closer to replace the best, so of equal
    // blocks the shortest stays: 1 period in 1500 samples is kept over 2 in 3000. With at least 2
    // samples a period and blocks up to 10000 this tries 25 million pairs.
    for (int s = kMinSamplesPerPeriod; s <= kMaxSamples; ++s)
        for (int k = 1; k <= s / kMinSamplesPerPeriod; ++k) {
            const double f = clock * k / s;
            if (!best.found || closer(f - wanted, best.errorHz, wanted)) {
                best.found = true;
                best.samples = s;
                best.periods = k;
                best.frequency = f;
                best.errorHz = f - wanted;
            }
        }
    return best;
}

// Every clock the synthesiser's search can give, in order, from the full scan's rows.
const QList<double> &everyClock()
{
    // The lambda runs once, on the first call, and later calls return the same list. withClock()
    // walks it in full for each of its rows, so building it anew there would be costly.
    static const QList<double> clocks = [] {
        using namespace clock_search;
        QList<double> all;
        // A higher D gives lower rates, so counting D down while N and F count up yields the list
        // in ascending order.
        for (int d = int(kDMax); d >= 1; --d) {
            // The highest rate of the row with the next larger D: the largest N with F one step
            // short of a whole N. The first row has none above it, and 0 lets all its rates
            // through.
            const double higherTop = d < int(kDMax) ? frequency(quint32(d + 1), kNMax, kM - 1) : 0;
            for (quint32 n = kNMin; n <= kNMax; ++n)
                for (quint32 f = 0; f < kM; ++f) {
                    const double r = frequency(quint32(d), n, f);
                    // A rate a higher row reaches is never given by this row.
                    if (r >= kMinTarget && r <= kMaxTarget && r > higherTop)
                        all.append(r);
                }
        }
        return all;
    }();
    return clocks;
}

// Every clock, each with the sample counts on either side of its ideal one.
Proposal everyClockAndBlock(double wanted, int periods)
{
    // Unlike everyBlockAtClock(), this keeps the number of periods fixed and varies the clock, as
    // proposeClock() does.
    Proposal best;
    for (double r : everyClock()) {
        // The sample count that would hit the wanted frequency exactly, rounded down. The
        // frequency falls steadily as samples grow, so the best whole count is this one or the
        // next: 1 GHz for 123456.789 Hz gives 8100.00007, so 8100 and 8101 are tried.
        const double ideal = std::floor(r * periods / wanted);
        // Both candidates are clamped while still doubles, so a huge ideal count cannot overflow
        // the int. Near a limit both may become the same count; the second then changes nothing.
        for (double s0 : {ideal, ideal + 1}) {
            const int s =
                int(std::clamp(s0, double(periods * kMinSamplesPerPeriod), double(kMaxSamples)));
            const double f = r * periods / s;
            const double error = f - wanted;
            // Of equally close blocks the one with more samples wins, the opposite of
            // everyBlockAtClock(). 1 MHz is exact with 1500 samples at 1.5 GHz and with 2000 at 2
            // GHz, and the second is kept. Neither error being closer is what counts as a tie.
            const bool tieWithMore =
                best.found && !closer(best.errorHz, error, wanted) && s > best.samples;
            if (!best.found || closer(error, best.errorHz, wanted) || tieWithMore) {
                best.found = true;
                best.samples = s;
                best.periods = periods;
                best.clock = r;
                best.frequency = f;
                best.errorHz = error;
            }
        }
    }
    return best;
}
} // namespace

// The slots go from single samples over whole blocks, formulas and refusals to files, clock
// proposals, panel texts, the preview and the wire. Only the cached clock list outlives a slot.
class TstGenerator : public QObject
{
    Q_OBJECT

private slots:
    void shapeRows();
    void shapePoints_data();
    void shapePoints();
    void seamlessLoop_data();
    void seamlessLoop();
    void clipping_data();
    void clipping();
    void formulaAsBuiltIn_data();
    void formulaAsBuiltIn();
    void formulaErrors_data();
    void formulaErrors();
    void parameterErrors_data();
    void parameterErrors();
    void noiseRepeatsForItsSeed();
    void savedFileReadsBack_data();
    void savedFileReadsBack();
    void atClock_data();
    void atClock();
    void withClock_data();
    void withClock();
    void clockTexts();
    void panelTexts_data();
    void panelTexts();
    void previewKeepsTheEnvelope_data();
    void previewKeepsTheEnvelope();
    void unshownShapes_data();
    void unshownShapes();
    void wireChangesOfBlocks_data();
    void wireChangesOfBlocks();
};

// Walks the shape table and checks what other code relies on: a row's place equals its Shape
// value, its name leads back to the same shape, and its default parameters make a valid block that
// shows the shape.
void TstGenerator::shapeRows()
{
    for (qsizetype i = 0; i < shapeTable().size(); ++i) {
        const ShapeRow &row = shapeTable().at(i);
        // shapeRow() finds a row by its place: the rows follow Shape.
        QCOMPARE(int(row.shape), int(i));
        Shape named = Shape::Sine;
        QVERIFY2(shapeFromName(row.name, &named) && named == row.shape, qPrintable(row.name));
        // What a shape starts from is a block the generator makes, in either unit.
        for (bool inCodes : {false, true}) {
            Params p = defaultParams(row.shape, 12, inCodes);
            // A blank formula is refused, so the shape that reads one gets a plain sine before its
            // defaults are checked.
            if (row.reads(ShapeParam::Formula))
                p.formula = QStringLiteral("sin(2*pi*t)");
            QVERIFY_THROWS_NO_EXCEPTION(checkParams(p));
            QVERIFY2(unshownShape(p).isEmpty(), qPrintable(unshownShape(p)));
        }
    }
}

// A row names one sample of a block and the code expected there. A shape value v from -1 to 1
// becomes 2047.5 + 2047.5 * v, rounded.
void TstGenerator::shapePoints_data()
{
    QTest::addColumn<Params>("p");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("code");
    // 12 bits, the whole range: centre 2047.5 (rounded to 2048), peaks 0 and 4095.
    const Params sine = params(Shape::Sine, 1000);
    QTest::newRow("sine zero crossing rising") << sine << 0 << 2048;
    QTest::newRow("sine peak") << sine << 250 << 4095;
    QTest::newRow("sine zero crossing falling") << sine << 500 << 2048;
    QTest::newRow("sine trough") << sine << 750 << 0;
    // Sample 999 lies 0.36 degrees before the crossing: 2047.5 * (1 - 0.00628) = 2034.6, rounded
    // to 2035. It is not 2048 again, because the crossing itself is sample 0 of the next round.
    QTest::newRow("sine last before the seam") << sine << 999 << 2035;
    Params sine3 = params(Shape::Sine, 300, 3);
    // Three periods in 300 samples are 100 samples each, so the third starts at 200 and peaks a
    // quarter later, at 225.
    QTest::newRow("sine third period's peak") << sine3 << 225 << 4095;
    Params phase = params(Shape::Sine, 100);
    phase.phase = 90;
    QTest::newRow("sine phase 90 starts at the peak") << phase << 0 << 4095;
    Params sine16 = params(Shape::Sine, 1000);
    sine16.bits = 16;
    QTest::newRow("sine 16 bits peak") << sine16 << 250 << 65535;
    QTest::newRow("sine 16 bits trough") << sine16 << 750 << 0;
    Params codes = params(Shape::Sine, 1000);
    codes.inCodes = true;
    // In codes as well the amplitude is peak to peak: 1000 around 2000 runs from 1500 to 2500.
    codes.amplitude = 1000;
    codes.offset = 2000;
    QTest::newRow("sine in codes peak") << codes << 250 << 2500;
    QTest::newRow("sine in codes trough") << codes << 750 << 1500;
    Params square = params(Shape::Square, 100);
    square.duty = 0.25;
    QTest::newRow("square first") << square << 0 << 4095;
    QTest::newRow("square last high") << square << 24 << 4095;
    // The high part ends before the duty point: sample 25 is at exactly 0.25 of the period and is
    // already low, which leaves 25 high samples, 0 to 24.
    QTest::newRow("square duty edge") << square << 25 << 0;
    QTest::newRow("square last") << square << 99 << 0;
    const Params triangle = params(Shape::Triangle, 100);
    QTest::newRow("triangle start") << triangle << 0 << 2048;
    QTest::newRow("triangle peak") << triangle << 25 << 4095;
    QTest::newRow("triangle middle") << triangle << 50 << 2048;
    QTest::newRow("triangle trough") << triangle << 75 << 0;
    // At 0.99 of the period the triangle is at -0.04, and 2047.5 * 0.96 = 1965.6 rounds to 1966.
    QTest::newRow("triangle last") << triangle << 99 << 1966;
    const Params up = params(Shape::SawUp, 100);
    QTest::newRow("saw up first") << up << 0 << 0;
    QTest::newRow("saw up middle") << up << 50 << 2048;
    // At 0.99 of the period the saw is at 0.98, giving 4054. The top code is not reached, since
    // the next sample is the start of a new period.
    QTest::newRow("saw up last") << up << 99 << 4054;
    const Params down = params(Shape::SawDown, 100);
    QTest::newRow("saw down first") << down << 0 << 4095;
    QTest::newRow("saw down middle") << down << 50 << 2048;
    QTest::newRow("saw down last") << down << 99 << 41;
    Params pulse = params(Shape::Pulse, 100);
    pulse.duty = kPulseWidth;
    QTest::newRow("pulse last high") << pulse << 9 << 4095;
    // kPulseWidth is a tenth of the period, so samples 0 to 9 are high and sample 10 is the first
    // low one.
    QTest::newRow("pulse edge") << pulse << 10 << 0;
    Params dc = params(Shape::Dc, 10);
    dc.inCodes = true;
    dc.offset = 1000;
    QTest::newRow("dc at its offset") << dc << 9 << 1000;
}

void TstGenerator::shapePoints()
{
    QFETCH(Params, p);
    QFETCH(int, index);
    QFETCH(int, code);
    const Block b = generate(p);
    QCOMPARE(b.samples.size(), p.samples);
    QCOMPARE(b.samples.at(index), code);
    // Peaks at 0 and 4095 lie on the ends of the range, not beyond them, and must not count as
    // clipped.
    QCOMPARE(b.clipped, 0);
}

// Lists the shapes for seamlessLoop(), with a phase and a duty that do not fall on sample
// positions.
void TstGenerator::seamlessLoop_data()
{
    QTest::addColumn<Params>("p");
    for (int s = 0; s < shapeNames().size(); ++s) {
        const auto shape = Shape(s);
        // Noise and gauss are left out because a block twice as long goes on with new random
        // values and does not repeat the first half. The formula needs a text and gets its own row
        // below.
        if (shape == Shape::Noise || shape == Shape::Gauss || shape == Shape::Formula)
            continue;
        // 777 samples, 5 periods: no period holds a whole number of samples.
        Params p = params(shape, 777, 5);
        p.phase = 33;
        p.duty = 0.3;
        QTest::newRow(qPrintable(shapeName(shape))) << p;
    }
    Params f = params(Shape::Formula, 777, 5);
    f.formula = QStringLiteral("sin(2*pi*t) + 0.2*sin(2*pi*5*t)");
    // The formula reaches 1.2 at most, and 0.8 * 1.2 / 2 = 0.48 stays within the half range of
    // 0.5, so clipping cannot hide a difference.
    f.amplitude = 0.8;
    QTest::newRow("formula") << f;
}

void TstGenerator::seamlessLoop()
{
    // Played in a loop, the block is the block of twice the samples and periods: the last
    // sample runs into the first exactly as any sample into the next.
    QFETCH(Params, p);
    const Block once = generate(p);
    Params twice = p;
    twice.samples *= 2;
    twice.periods *= 2;
    // Both blocks have 155.4 samples a period, so the second half of the long one must repeat the
    // first exactly. A phase that gathered rounding errors from sample to sample would break this.
    QCOMPARE(generate(twice).samples, once.samples + once.samples);
}

void TstGenerator::clipping_data()
{
    QTest::addColumn<Params>("p");
    QTest::addColumn<int>("clipped");
    Params square = params(Shape::Square, 100);
    square.duty = 0.3;
    // An amplitude of 1 around 1.0 puts the high level at 1.5 and the low one at 0.5, so the 30
    // high samples are clipped.
    square.offset = 1.0;
    QTest::newRow("square's top above the range") << square << 30;
    Params low = square;
    // Now the levels are 0.5 and -0.5, and the 70 low samples are clipped.
    low.offset = 0.0;
    QTest::newRow("square's bottom below the range") << low << 70;
    Params both = params(Shape::Formula, 12);
    // 2 sin of 0, 30, 60, ... 330 degrees: beyond 1 at 60, 90, 120, 240, 270, 300.
    both.formula = QStringLiteral("2*sin(2*pi*t)");
    QTest::newRow("formula beyond both ends") << both << 6;
    Params exact = params(Shape::Sine, 1000);
    // 4095 codes peak to peak around 2047.5 touch 0 and 4095 without passing them.
    exact.inCodes = true;
    exact.amplitude = 4095;
    exact.offset = 2047.5;
    QTest::newRow("exactly the range") << exact << 0;
    // Counted in samples, 13 to 37 and 63 to 87 lie outside the range, 25 at each end.
    Params wide = params(Shape::Triangle, 100);
    wide.bits = 16;
    wide.amplitude = 2;
    // Beyond 1 where |4x| > 1/2: the half of each quarter nearer the peak.
    QTest::newRow("16 bits, twice the range") << wide << 50;
}

// Checks the reported count, that no code leaves the range, and that there are enough samples at
// the ends to account for the count.
void TstGenerator::clipping()
{
    QFETCH(Params, p);
    QFETCH(int, clipped);
    const Block b = generate(p);
    QCOMPARE(b.clipped, clipped);
    const int top = fullScale(p.bits);
    // This can exceed the clipped count, since a sample may land on 0 or the top code by itself,
    // as in the row that fills the range exactly. Hence the compare below asks for at least as
    // many.
    int atEnds = 0;
    for (int s : b.samples) {
        QVERIFY2(s >= 0 && s <= top, qPrintable(QString::number(s)));
        atEnds += s == 0 || s == top;
    }
    // Clipped, never wrapped: each clipped sample sits at an end of the range.
    QVERIFY(atEnds >= clipped);
}

// A formula sees t, the place within the period from 0 up to but not including 1, and returns a
// shape value from -1 to 1. Phase, amplitude and offset are applied around it as for the built-in
// shapes, which the first row checks with all three changed.
void TstGenerator::formulaAsBuiltIn_data()
{
    QTest::addColumn<Params>("builtIn");
    QTest::addColumn<QString>("formula");
    Params sine = params(Shape::Sine, 1000, 3);
    sine.phase = 30;
    sine.amplitude = 0.7;
    sine.offset = 0.4;
    QTest::newRow("sine") << sine << QStringLiteral("sin(2*pi*t)");
    Params sine16 = params(Shape::Sine, 4096, 7);
    sine16.bits = 16;
    QTest::newRow("sine 16 bits") << sine16 << QStringLiteral("sin(2*pi*t)");
    QTest::newRow("saw up") << params(Shape::SawUp, 999, 2) << QStringLiteral("2*t - 1");
    Params square = params(Shape::Square, 500, 4);
    square.duty = 0.5;
    QTest::newRow("square") << square << QStringLiteral("t < 0.5 ? 1 : -1");
    Params dc = params(Shape::Dc, 10);
    QTest::newRow("dc") << dc << QStringLiteral("0");
}

void TstGenerator::formulaAsBuiltIn()
{
    QFETCH(Params, builtIn);
    QFETCH(QString, formula);
    // Copies the built-in block and changes just the shape and the formula, so both sides share
    // size, phase, scale and width.
    Params f = builtIn;
    f.shape = Shape::Formula;
    f.formula = formula;
    QCOMPARE(generate(f).samples, generate(builtIn).samples);
}

// Errors come in two kinds: a formula that cannot be parsed, reported with a position, and one
// that gives no finite value, reported with the sample where it first happens.
void TstGenerator::formulaErrors_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QStringList>("named");
    QTest::newRow("open parenthesis")
        << QStringLiteral("sin(2*pi*t")
        << QStringList{QStringLiteral("sin(2*pi*t"), QStringLiteral("parenthes")};
    // Positions count from 0: in "2*x + t" the x is at 2.
    QTest::newRow("unknown name") << QStringLiteral("2*x + t")
                                  << QStringList{QStringLiteral("\"x\""),
                                                 QStringLiteral("position 2")};
    QTest::newRow("operator at the end")
        << QStringLiteral("t*") << QStringList{QStringLiteral("position")};
    QTest::newRow("log of 0 at the first sample")
        << QStringLiteral("log(t)")
        << QStringList{QStringLiteral("-inf at sample 0"), QStringLiteral("t = 0")};
    // With 100 samples of one period t is n / 100, so the pole at t = 0.5 falls exactly on sample
    // 50.
    QTest::newRow("pole in the middle")
        << QStringLiteral("1/(t-0.5)")
        << QStringList{QStringLiteral("inf at sample 50"), QStringLiteral("t = 0.5")};
    // The root fails for samples 0 to 24, and the message is to name the first of them.
    QTest::newRow("root of a negative")
        << QStringLiteral("sqrt(t - 0.25)")
        << QStringList{QStringLiteral("NaN at sample 0"), QStringLiteral("n = 0")};
    QTest::newRow("nothing") << QStringLiteral("  ") << QStringList{QStringLiteral("formula")};
}

void TstGenerator::formulaErrors()
{
    QFETCH(QString, formula);
    QFETCH(QStringList, named);
    Params p = params(Shape::Formula, 100);
    p.formula = formula;
    // Just HandlerError is caught. If generate() returns, QFAIL reports that the formula was
    // accepted.
    try {
        generate(p);
        QFAIL("no error");
    } catch (const HandlerError &e) {
        for (const QString &part : named)
            QVERIFY2(e.message().contains(part), qPrintable(e.message()));
    }
}

// Each row spoils one field of an otherwise valid block, so the message can be tied to that field.
// Counts are taken one past the limit where there is one, such as 10001 samples for a block of at
// most 10000.
void TstGenerator::parameterErrors_data()
{
    QTest::addColumn<Params>("p");
    QTest::addColumn<QString>("named");
    QTest::newRow("no samples") << params(Shape::Sine, 0) << QStringLiteral("samples");
    QTest::newRow("more than a block") << params(Shape::Sine, 10001) << QStringLiteral("samples");
    QTest::newRow("no periods") << params(Shape::Sine, 100, 0) << QStringLiteral("periods");
    QTest::newRow("more periods than samples")
        << params(Shape::Sine, 100, 101) << QStringLiteral("periods");
    Params bits = params(Shape::Sine, 100);
    bits.bits = 14;
    QTest::newRow("14 bits") << bits << QStringLiteral("bits");
    Params duty = params(Shape::Square, 100);
    duty.duty = 0;
    QTest::newRow("square of no duty") << duty << QStringLiteral("duty");
    // Both ends of the duty are refused: 0 would have no high part and 1 no low one.
    duty.shape = Shape::Pulse;
    duty.duty = 1;
    QTest::newRow("pulse of a whole period") << duty << QStringLiteral("duty");
    Params amplitude = params(Shape::Sine, 100);
    amplitude.amplitude = std::nan("");
    QTest::newRow("amplitude NaN") << amplitude << QStringLiteral("amplitude");
    Params offset = params(Shape::Sine, 100);
    offset.offset = HUGE_VAL;
    QTest::newRow("offset infinite") << offset << QStringLiteral("offset");
}

void TstGenerator::parameterErrors()
{
    QFETCH(Params, p);
    QFETCH(QString, named);
    try {
        generate(p);
        QFAIL("no error");
    } catch (const HandlerError &e) {
        // The message must open with the parameter's name, not merely contain it.
        QVERIFY2(e.message().startsWith(named), qPrintable(e.message()));
    }
}

// Checks that a seed fixes the sequence, that another seed changes it, and that the values are
// spread as the shape promises. The seed is fixed, so the statistical limits below give the same
// verdict on every run.
void TstGenerator::noiseRepeatsForItsSeed()
{
    for (Shape shape : {Shape::Noise, Shape::Gauss}) {
        // The longest block keeps the statistics tight: over 10000 samples the mean of uniform
        // noise scatters by about 1182 / 100 = 12 codes, well within the 40 allowed.
        Params p = params(shape, kMaxSamples);
        p.seed = 7;
        const Block a = generate(p);
        QCOMPARE(generate(p).samples, a.samples);
        p.seed = 8;
        QVERIFY(generate(p).samples != a.samples);
        double sum = 0;
        double squares = 0;
        for (int s : a.samples) {
            sum += s;
            // Squares are taken about the centre of the range, not about the mean found, so a
            // shifted mean would widen the deviation as well.
            squares += (s - 2047.5) * (s - 2047.5);
        }
        const double mean = sum / a.samples.size();
        const double deviation = std::sqrt(squares / a.samples.size());
        QVERIFY2(std::abs(mean - 2047.5) < 40, qPrintable(QString::number(mean)));
        // Uniform over the range: 4095 / sqrt(12); Gaussian: a third of half the range.
        const double expected = shape == Shape::Noise ? 4095 / std::sqrt(12.0) : 2047.5 / 3;
        QVERIFY2(std::abs(deviation / expected - 1) < 0.05, qPrintable(QString::number(deviation)));
        // A Gaussian reaches beyond three deviations now and then, and is clipped there.
        QVERIFY(shape == Shape::Noise ? a.clipped == 0 : a.clipped > 0 && a.clipped < 100);
    }
}

// The rows cover a block of full length, one with 16-bit codes, and the shortest possible block of
// a single sample.
void TstGenerator::savedFileReadsBack_data()
{
    QTest::addColumn<Params>("p");
    Params formula = params(Shape::Formula, kMaxSamples, 13);
    formula.formula = QStringLiteral("sin(2*pi*t) + 0.2*sin(2*pi*5*t)");
    formula.amplitude = 0.8;
    QTest::newRow("formula, a whole block") << formula;
    Params gauss = params(Shape::Gauss, 1234);
    gauss.bits = 16;
    QTest::newRow("gauss 16 bits") << gauss;
    QTest::newRow("one sample") << params(Shape::Dc, 1);
}

void TstGenerator::savedFileReadsBack()
{
    QFETCH(Params, p);
    const Block b = generate(p);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gen.txt"));
    // Goes through a real file and the waveform reader, so the text form the generator writes is
    // held to what the reader accepts.
    writeFileAtomically(path, waveformText(b.samples));
    // The limit is the waveform reader's own, not the generator's. The row with a whole block
    // shows that the longest generated block still comes back complete.
    const WaveformFile read = readWaveformHead(path, waveform::kMaxSamples);
    QCOMPARE(read.lineCount, qint64(b.samples.size()));
    QList<int> samples;
    for (const QString &line : read.head)
        samples.append(StrToInt(line));
    QCOMPARE(samples, b.samples);
}

void TstGenerator::atClock_data()
{
    QTest::addColumn<double>("wanted");
    QTest::addColumn<double>("clock");
    QTest::newRow("1 MHz at 1.5 GHz") << 1e6 << 1.5e9;
    QTest::newRow("10 MHz at 1.5 GHz") << 10e6 << 1.5e9;
    QTest::newRow("123456.789 Hz at 1.5 GHz") << 123456.789 << 1.5e9;
    // About 3.7 samples a period, so a good match needs many periods in one block.
    QTest::newRow("33.3 MHz at 123456891.408 Hz") << 33.3e6 << 123456891.40811455;
    // The lowest frequency at this clock is 1.5e9 / 10000 = 150 kHz. A proposal is still expected,
    // with the error it leaves.
    QTest::newRow("below the lowest block") << 1000.0 << 1.5e9;
    // Two samples a period limit this clock to 500 MHz, which is then the closest block.
    QTest::newRow("above half the clock") << 700e6 << 1e9;
    QTest::newRow("e MHz at 25 MHz") << 2.718281828e6 << 25e6;
}

// Compares proposeAtClock() with the exhaustive search at the same clock, first by error and then
// by the block itself.
void TstGenerator::atClock()
{
    QFETCH(double, wanted);
    QFETCH(double, clock);
    const Proposal got = proposeAtClock(wanted, clock);
    const Proposal all = everyBlockAtClock(wanted, clock);
    QVERIFY(got.found);
    QVERIFY2(!closer(all.errorHz, got.errorHz, wanted),
             qPrintable(describe(got) + QStringLiteral(" against ") + describe(all)));
    // Of equally close blocks the one with the fewest samples, as the full search keeps.
    QCOMPARE(got.samples, all.samples);
    QCOMPARE(got.periods, all.periods);
    // Frequency and error must be those of the proposed block, worked out from its samples and
    // periods, not the wanted values handed back.
    QCOMPARE(got.frequency, clock * got.periods / got.samples);
    QCOMPARE(got.errorPpm, got.errorHz / wanted * 1e6);
    // One row has an answer known beforehand, so the test does not rest on the two searches
    // agreeing with each other alone.
    if (QByteArray(QTest::currentDataTag()) == "1 MHz at 1.5 GHz") {
        QCOMPARE(got.samples, 1500);
        QCOMPARE(got.periods, 1);
        QCOMPARE(got.errorHz, 0.0);
    }
}

void TstGenerator::withClock_data()
{
    QTest::addColumn<double>("wanted");
    QTest::addColumn<int>("periods");
    QTest::newRow("1 MHz") << 1e6 << 1;
    QTest::newRow("123456.789 Hz") << 123456.789 << 1;
    QTest::newRow("314159 Hz, 7 periods") << 314159.0 << 7;
    QTest::newRow("e MHz, 3 periods") << 2.718281828e6 << 3;
    // Even the lowest clock, 25 MHz over 10000 samples, plays one period at 2500 Hz, so this
    // frequency is out of reach.
    QTest::newRow("below the lowest block") << 1000.0 << 1;
    // The top is 2 GHz over 2 samples, 1 GHz, so this one lies above it.
    QTest::newRow("above the highest block") << 1.5e9 << 1;
    QTest::newRow("near the top") << 999.9e6 << 1;
    QTest::newRow("where two rows meet") << 46.9e6 / 64 << 1;
    // 4000 periods need at least 8000 samples and a block holds 10000, so just clocks from 155.4
    // to 194.25 MHz can serve this frequency.
    QTest::newRow("many periods") << 77.7e6 << 4000;
}

// Compares proposeClock() with the exhaustive search over clocks and sample counts, then checks
// that the clock and the setting in the proposal belong together.
void TstGenerator::withClock()
{
    QFETCH(double, wanted);
    QFETCH(int, periods);
    const Proposal got = proposeClock(wanted, periods);
    const Proposal all = everyClockAndBlock(wanted, periods);
    QVERIFY(got.found);
    // Neither may be closer than the other. A tie is accepted here, and the sample counts compared
    // next settle which of the tied blocks is wanted.
    QVERIFY2(!closer(all.errorHz, got.errorHz, wanted) && !closer(got.errorHz, all.errorHz, wanted),
             qPrintable(describe(got) + QStringLiteral(" against ") + describe(all)));
    QCOMPARE(got.samples, all.samples);
    QCOMPARE(got.periods, periods);
    // A clock the search gives for itself, with the setting it gives.
    ClockState s;
    // Searching for the proposed clock must lead back to that clock and to the same N, F and D,
    // since it is the setting that goes to the instrument.
    QVERIFY(clock_search::searchFast(got.clock, s));
    QCOMPARE(s.ActualFrequency, got.clock);
    QCOMPARE(got.setting.ActualFrequency, got.clock);
    QCOMPARE(got.setting.N, s.N);
    QCOMPARE(got.setting.F, s.F);
    QCOMPARE(got.setting.D, s.D);
    QCOMPARE(got.frequency, got.clock * periods / got.samples);
    if (QByteArray(QTest::currentDataTag()) == "1 MHz") {
        // Exact at every clock of whole megahertz: the most samples, at 2 GHz.
        QCOMPARE(got.errorHz, 0.0);
        QCOMPARE(got.samples, 2000);
    }
}

void TstGenerator::clockTexts()
{
    // Every clock the search gives, by a 7-digit text the clock panel keeps as it is.
    const QList<double> &clocks = everyClock();
    int none = 0;
    // Takes one clock in 97. The step shares no factor with M = 2095, so the sampled clocks do not
    // keep landing on the same F.
    for (qsizetype i = 0; i < clocks.size(); i += 97) {
        // An empty text means that no 7-digit number leads back to the clock. These are counted,
        // and none may occur among the clocks sampled.
        const QString text = clockText(clocks.at(i));
        if (text.isEmpty()) {
            ++none;
            continue;
        }
        ClockState s;
        // Goes the way of a typed text: parse it, search, and arrive at the same clock. Near 1.5
        // GHz neighbouring clocks are 2.5 MHz / 2095 = 1193 Hz apart and 7 digits resolve 1000 Hz,
        // so there is little room to spare.
        QVERIFY(clock_search::searchFast(StrToFloat(text), s));
        QCOMPARE(s.ActualFrequency, clocks.at(i));
    }
    QCOMPARE(none, 0);
    QCOMPARE(clockText(1.5e9), QStringLiteral("1.500000E+9"));
    // 1 Hz beside a reachable clock is no clock of the synthesiser, so there is no text for it.
    QVERIFY(clockText(1.5e9 + 1).isEmpty());
}

// The texts are made while the table is built: said is what the library returned and text what is
// expected, so panelTexts() merely compares the two.
void TstGenerator::panelTexts_data()
{
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("text");
    // Filled in by hand and not meant to be consistent; the texts just format the fields. The
    // clock of 2 GHz must not show up in atClockText(), which takes its clock as an argument.
    Proposal p;
    p.found = true;
    p.samples = 451;
    p.periods = 3;
    p.clock = 2e9;
    p.errorHz = -12.5;
    p.errorPpm = -1.25;
    const Params sine = params(Shape::Sine, 1000);
    QTest::newRow("at the clock, periods")
        << atClockText(p, 1.5e9, sine)
        << "At 1.5 GHz: 451 samples, 3 periods, error -12.5 Hz (-1.25 ppm)";
    QTest::newRow("with a clock") << withClockText(p, sine)
                                  << "451 samples at 2 GHz, error -12.5 Hz (-1.25 ppm)";
    // Two samples in one period at phase 0 both lie on the sine's crossings, so the text has to
    // add its warning.
    Proposal flat = p;
    flat.samples = 2;
    flat.periods = 1;
    QTest::newRow("at the clock, flat")
        << atClockText(flat, 1.5e9, sine)
        << "At 1.5 GHz: 2 samples, 1 period, error -12.5 Hz (-1.25 ppm) (one level only: no sine)";
    QTest::newRow("with a clock, flat")
        << withClockText(flat, sine)
        << "2 samples at 2 GHz, error -12.5 Hz (-1.25 ppm) (one level only: no sine)";
    // The same proposal with the phase moved to the peaks shows two levels, so the warning depends
    // on the parameters and not just on the sample count.
    Params peaks = sine;
    peaks.phase = 90;
    QTest::newRow("at the peaks, not flat")
        << atClockText(flat, 1.5e9, peaks)
        << "At 1.5 GHz: 2 samples, 1 period, error -12.5 Hz (-1.25 ppm)";
    QTest::newRow("nothing wanted")
        << atClockText(Proposal(), 1.5e9, sine) << "At the clock now: no frequency wanted.";
    // A clock of 0 stands for no clock, and this is said ahead of the missing frequency.
    QTest::newRow("no clock") << atClockText(Proposal(), 0, sine)
                              << "At the clock now: no clock set yet.";
    QTest::newRow("nothing wanted, with a clock")
        << withClockText(Proposal(), sine) << "Clock and samples: no frequency wanted.";
    // With an amplitude of 1.2 the sine is clipped where it exceeds 1 / 1.2 = 0.833: samples 236
    // to 514 and as many in the other half, 2 * 279 = 558. 1.5 GHz over 1500 samples gives the 1
    // MHz.
    Params loud = params(Shape::Sine, 1500);
    loud.amplitude = 1.2;
    const Block clipped = generate(loud);
    QTest::newRow("plays, clipped, changed on the wire")
        << playsText(loud, clipped, 1.5e9, wireChanges(clipped.samples))
        << "Plays 1 MHz at a clock of 1.5 GHz. 558 samples clipped. 168 of 1500 samples change "
           "on the wire, by up to 256 codes.";
    const Block quiet = generate(params(Shape::Dc, 1000));
    QTest::newRow("no clock to play at")
        << playsText(params(Shape::Dc, 1000), quiet, 0, wireChanges(quiet.samples))
        << "No clock set yet.";
}

void TstGenerator::panelTexts()
{
    QFETCH(QString, said);
    QFETCH(QString, text);
    QCOMPARE(said, text);
}

void TstGenerator::previewKeepsTheEnvelope_data()
{
    QTest::addColumn<QList<int>>("samples");
    QTest::addColumn<int>("columns");
    // 600 samples are exactly two for each of 300 columns, the most that is shown without
    // thinning; the next row is one sample past that.
    QTest::newRow("two a column, all of them") << generate(params(Shape::Sine, 600)).samples << 300;
    QTest::newRow("one more than two a column")
        << generate(params(Shape::Sine, 601)).samples << 300;
    QTest::newRow("a block of noise") << generate(params(Shape::Noise, kMaxSamples)).samples << 300;
    // With 7 columns the one from 4285 to 5713 holds both extremes side by side, the highest
    // first. Both must survive, in that order.
    QList<int> spike(kMaxSamples, 100);
    spike[5003] = 4095;
    spike[5004] = 0;
    QTest::newRow("a spike between columns") << spike << 7;
    // Lowest and highest are the same value in all columns here, which must not lead to two points
    // at the same place.
    QTest::newRow("one level") << QList<int>(1000, 7) << 300;
}

// In a plot point x is the index of a sample and y its code, so the points can be checked against
// the samples themselves. A long block is reduced to at most two points a column, plus one for the
// last sample.
void TstGenerator::previewKeepsTheEnvelope()
{
    QFETCH(QList<int>, samples);
    QFETCH(int, columns);
    const WaveformPlot plot = previewPlot(samples, columns);
    const qsizetype n = samples.size();
    const QList<QPointF> &points = plot.sent;
    QCOMPARE(plot.minimum, *std::min_element(samples.begin(), samples.end()));
    QCOMPARE(plot.maximum, *std::max_element(samples.begin(), samples.end()));
    // The last sample, where the loop runs into the first.
    QCOMPARE(points.last().x(), double(n - 1));
    if (n <= 2 * columns)
        QCOMPARE(points.size(), n);
    else
        QVERIFY2(points.size() <= 2 * columns + 1, qPrintable(QString::number(points.size())));
    // Samples themselves, in their order.
    for (qsizetype i = 0; i < points.size(); ++i) {
        // The index is read back from x, which proves that points are real samples, not averages
        // or interpolated values. Strictly rising x then rules out duplicates.
        QCOMPARE(points.at(i).y(), double(samples.at(qsizetype(points.at(i).x()))));
        if (i > 0)
            QVERIFY(points.at(i).x() > points.at(i - 1).x());
    }
    // The lowest and the highest sample of every column among its points.
    for (int c = 0; c < columns && n > 2 * columns; ++c) {
        // Whole-number division gives columns that may differ by one sample, but one column's end
        // is the next one's start, so no sample is left out or counted twice.
        const qsizetype from = n * c / columns;
        const qsizetype to = n * (c + 1) / columns;
        QList<double> shown;
        for (const QPointF &point : points) {
            if (point.x() >= from && point.x() < to)
                shown.append(point.y());
        }
        const auto [lo, hi] = std::minmax_element(samples.begin() + from, samples.begin() + to);
        QVERIFY2(shown.contains(double(*lo)) && shown.contains(double(*hi)),
                 qPrintable(QStringLiteral("column %1").arg(c)));
    }
}

void TstGenerator::unshownShapes_data()
{
    QTest::addColumn<Params>("p");
    QTest::addColumn<QString>("named"); // empty: the block shows its shape
    const QString sine3 = QStringLiteral("a sine needs 3 samples a period");
    QTest::newRow("sine, 3 a period") << params(Shape::Sine, 3) << QString();
    QTest::newRow("sine, 2 a period") << params(Shape::Sine, 2) << sine3;
    QTest::newRow("sine, 2 a period in 2 periods") << params(Shape::Sine, 4, 2) << sine3;
    // At 2.5 samples a period the samples of the second period fall between those of the first, so
    // several levels appear even below 3 samples a period.
    QTest::newRow("sine, 2.5 a period") << params(Shape::Sine, 5, 2) << QString();
    Params peak = params(Shape::Sine, 2);
    peak.phase = 90;
    QTest::newRow("sine, 2 a period at its peaks") << peak << QString();
    QTest::newRow("triangle, 2 a period")
        << params(Shape::Triangle, 2) << QStringLiteral("a triangle needs 3 samples a period");
    Params slope = params(Shape::Triangle, 2);
    // 45 degrees puts the two samples halfway up and halfway down, at 0.5 and -0.5 of the peak.
    slope.phase = 45;
    QTest::newRow("triangle, 2 a period on its slopes") << slope << QString();
    QTest::newRow("square, 2 a period") << params(Shape::Square, 2) << QString();
    QTest::newRow("saw, 2 a period") << params(Shape::SawDown, 2) << QString();
    Params between = params(Shape::Pulse, 5);
    between.duty = 0.1;
    // 40 degrees is 0.111 of a period, so the samples lie at 0.111, 0.311 and so on to 0.911. All
    // miss the high part, which ends at 0.1.
    between.phase = 40;
    QTest::newRow("pulse between its samples")
        << between << QStringLiteral("a pulse needs samples on both its levels");
    QTest::newRow("one sample of a sine")
        << params(Shape::Sine, 1) << QStringLiteral("a sine needs 2 samples or more");
    QTest::newRow("one sample of noise")
        << params(Shape::Noise, 1) << QStringLiteral("a noise needs 2 samples or more");
    // A constant level is what this shape consists of, so one sample shows it in full.
    QTest::newRow("one sample of dc") << params(Shape::Dc, 1) << QString();
    QTest::newRow("two samples of noise") << params(Shape::Noise, 2) << QString();
}

void TstGenerator::unshownShapes()
{
    QFETCH(Params, p);
    QFETCH(QString, named);
    const QString why = unshownShape(p);
    // Every string contains the empty one, so the first half says nothing for rows without a
    // message; the second half makes sure those get none.
    QVERIFY2(why.contains(named) && why.isEmpty() == named.isEmpty(), qPrintable(why));
    // The rule says what the block itself holds: one level exactly where it refuses.
    const QList<int> samples = generate(p).samples;
    const bool oneLevel = std::all_of(samples.begin(), samples.end(),
                                      [&samples](int s) { return s == samples.first(); });
    // Dc has one level and is rightly accepted, and two samples of noise may be equal by chance,
    // so neither can be held to this rule.
    if (p.shape != Shape::Dc && p.shape != Shape::Noise)
        QCOMPARE(oneLevel, !why.isEmpty());
}

void TstGenerator::wireChangesOfBlocks_data()
{
    QTest::addColumn<Params>("p");
    QTest::addColumn<int>("largest");
    QTest::addColumn<QString>("said");
    // 9-bit codes have a high byte of 0 or 1, which passes unchanged, so just the low byte can
    // move, and by one code.
    QTest::newRow("the default sine") << Params() << 1 << QString();
    Params sine12 = params(Shape::Sine, 1000);
    QTest::newRow("12-bit sine")
        << sine12 << 256
        << QStringLiteral("146 of 1000 samples change on the wire, by up to 256 codes");
    // 0x0A0A: both bytes are line feeds, and both move.
    Params both = params(Shape::Dc, 10);
    both.bits = 16;
    both.inCodes = true;
    // Moving the high byte by one is 256 codes and the low byte by one is 1, together 257. The
    // block is constant, so all 10 samples change.
    both.offset = 0x0A0A;
    QTest::newRow("both bytes moved")
        << both << 257 << QStringLiteral("10 of 10 samples change on the wire, by up to 257 codes");
    Params low = params(Shape::Dc, 10);
    low.inCodes = true;
    low.offset = 2;
    QTest::newRow("none changed") << low << 0 << QString();
}

// Counts the changed samples independently, through the encoder that makes the bytes to send, and
// holds wireChanges() and its text to that count.
void TstGenerator::wireChangesOfBlocks()
{
    QFETCH(Params, p);
    QFETCH(int, largest);
    QFETCH(QString, said);
    const QList<int> samples = generate(p).samples;
    // What the sample block really sends, sample by sample.
    int changed = 0;
    for (int s : samples) {
        // Encodes one sample at a time, so a difference belongs to that sample alone.
        const QByteArray wire = EncodeSampleBlock(QStringList{QString::number(s)}, 1);
        // The unchanged form is the code as two bytes, high byte first: 2570 is a0a in hex, padded
        // to 0a0a. Without the padding fromHex() would return a single byte for small codes and
        // they would all count as changed.
        changed += wire != QByteArray::fromHex(QByteArray::number(s, 16).rightJustified(4, '0'));
    }
    const WireChanges c = wireChanges(samples);
    QCOMPARE(c.changed, changed);
    QCOMPARE(c.largest, largest);
    const QString text = wireChangesText(c, samples.size());
    // The text is empty exactly when nothing changes, and this is checked for all rows, also those
    // that give no text to compare.
    QCOMPARE(text.isEmpty(), changed == 0);
    if (!said.isEmpty())
        QCOMPARE(text, said);
}

// The panel texts and the preview are plain strings and points here, so a QCoreApplication is
// enough and no display is needed.
QTEST_GUILESS_MAIN(TstGenerator)
#include "tst_generator.moc"
