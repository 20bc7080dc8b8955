/*
 * Turns waveform parameters into a block of integer codes, and says when such a block would show
 * no shape. generate() checks the parameters first, then works out one value a sample, nominally
 * from -1 to 1, and only at the end scales it to codes, rounds and clips it. Periodic shapes and
 * formulas share placeInPeriod() for their position, while noise draws from an engine seeded anew
 * for each block. The shape table drives the names, default duties, parameter checks and flatness
 * rules, and is looked up by the enum's number. Refusals leave as a HandlerError, so a caller gets
 * a whole block or none.
 */
#include "generator.h"

#include "conversions.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace generator {

namespace {
// Qt defines _UNICODE on Windows, and the muparser built there takes wide strings; Debian's
// takes narrow ones. Texts cross into it here only.
mu::string_type toMu(const QString &text)
{
#ifdef _UNICODE
    return text.toStdWString();
#else
    return text.toStdString();
#endif
}

QString fromMu(const mu::string_type &text)
{
#ifdef _UNICODE
    return QString::fromStdWString(text);
#else
    return QString::fromStdString(text);
#endif
}

// Being noreturn, it lets checks and catch blocks end in a call to it with no return value after.
[[noreturn]] void refuse(const QString &message)
{
    throw HandlerError(QStringLiteral("EGenerator"), message);
}

// The place in a period of sample i, from 0 up to but not including 1. The product K * i is
// taken modulo S in integers, so the last sample runs into the first without a seam.
double placeInPeriod(int i, int samples, int periods, double phase)
{
    // With 8 samples, 2 periods and a phase of 90, sample 3 gives 6 % 8 = 6, so 0.75 + 0.25 = 1,
    // which the next line wraps to 0. The product is taken in 64 bits, so it cannot overflow for
    // any two ints.
    const double x = double((qint64(periods) * i) % samples) / double(samples) + phase / 360.0;
    // floor() rather than a cut towards zero also wraps negative phases: -0.25 becomes 0.75.
    return x - std::floor(x);
}

// A formula on muparser: t (0 to 1 over a period) and n (the sample index).
class Formula
{
public:
    explicit Formula(const QString &text) : m_text(text)
    {
        try {
            m_parser.DefineConst(_T("pi"), std::numbers::pi);
            m_parser.DefineConst(_T("e"), std::numbers::e);
            // The parser keeps the addresses of m_t and m_n and reads them at each evaluation, so
            // both must live as long as the parser and stay where they are.
            m_parser.DefineVar(_T("t"), &m_t);
            m_parser.DefineVar(_T("n"), &m_n);
            m_parser.SetExpr(toMu(text));
            // Parses the whole text once, so a mistake shows before any sample is made.
            m_parser.Eval();
        } catch (const mu::Parser::exception_type &e) {
            fail(e);
        }
    }

    // Sets the variables the parser points at, then evaluates the expression parsed by the
    // constructor. A result can fail at one sample only, as 1/n does at n = 0, so each is tested
    // here, before generate() turns it into a code.
    double value(int i, double t)
    {
        m_n = i;
        m_t = t;
        double v = 0;
        try {
            v = m_parser.Eval();
        } catch (const mu::Parser::exception_type &e) {
            fail(e);
        }
        if (!std::isfinite(v))
            refuse(QStringLiteral("Formula \"%1\" gives %2 at sample %3 (n = %3, t = %4).")
                       .arg(m_text, std::isnan(v)
                                        ? QStringLiteral("NaN")
                                        : (v > 0 ? QStringLiteral("+inf") : QStringLiteral("-inf")))
                       .arg(i)
                       .arg(t, 0, 'g', 6));
        return v;
    }

private:
    // Turns a parser error into the program's own. The parser's closing full stop is dropped
    // because the text built here adds one, and the position is added only when there is one and
    // the reason does not already name it.
    [[noreturn]] void fail(const mu::Parser::exception_type &e) const
    {
        QString reason = fromMu(e.GetMsg());
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        const int pos = e.GetPos();
        if (pos >= 0 && !reason.contains(QStringLiteral("position")))
            reason += QStringLiteral(" at position %1").arg(pos);
        refuse(QStringLiteral("Formula \"%1\": %2.").arg(m_text, reason));
    }

    QString m_text;
    mu::Parser m_parser;
    double m_t = 0;
    double m_n = 0;
};

// Noise that repeats for a seed on every system: mt19937's output is fixed by the language,
// the distributions of the standard library are not.
class Noise
{
public:
    explicit Noise(quint32 seed) : m_engine(seed) {}
    // Evenly from -1 to 1.
    double uniform() { return unit() * 2.0 - 1.0; }
    // Mean 0, standard deviation 1/3: nearly every value (99.7 %) lies within -1..1.
    double gauss()
    {
        // The Box-Muller transform, two draws a value. They are separate statements because the
        // order of calls within one expression is not fixed, and swapping them would change the
        // block a seed gives. u1 is never 0, so the logarithm stays finite.
        const double u1 = unit();
        const double u2 = unit();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2) / 3.0;
    }

private:
    // Never 0 nor 1.
    double unit() { return (double(m_engine()) + 0.5) / 4294967296.0; }
    std::mt19937 m_engine;
};

// The value of a periodic shape, from -1 to 1, at place x in its period, where x is at least 0 and
// below 1. A square at duty 0.5 is high at x = 0.49 and already low at 0.5.
double shapeValue(Shape shape, double x, double duty)
{
    switch (shape) {
    case Shape::Sine:
        return std::sin(2.0 * std::numbers::pi * x);
    case Shape::Square:
    case Shape::Pulse:
        return x < duty ? 1.0 : -1.0;
    case Shape::Triangle:
        // Rises through 0 at the start of a period, as the sine does.
        if (x < 0.25)
            return 4.0 * x;
        // The pieces meet at their ends: at 0.25 this gives 1, and at 0.75 the last piece gives 4
        // * 0.75 - 4 = -1.
        if (x < 0.75)
            return 2.0 - 4.0 * x;
        return 4.0 * x - 4.0;
    case Shape::SawUp:
        return 2.0 * x - 1.0;
    case Shape::SawDown:
        return 1.0 - 2.0 * x;
    // Dc stays at 0, which generate() places on the offset whatever the amplitude. Noise, gauss
    // and formula values are made elsewhere and do not come through here.
    case Shape::Dc:
    case Shape::Noise:
    case Shape::Gauss:
    case Shape::Formula:
        break;
    }
    return 0.0;
}

void requireRange(const QString &name, double value, double low, double high)
{
    // NaN compares false with both limits, so it has to be caught by the isfinite() test.
    if (!std::isfinite(value) || value < low || value > high)
        refuse(QStringLiteral("%1 must lie from %2 to %3, not %4.")
                   .arg(name)
                   .arg(low, 0, 'g', 10)
                   .arg(high, 0, 'g', 10)
                   .arg(value, 0, 'g', 10));
}

// As requireRange(), but the limits themselves are refused: a duty of 0 or 1 would leave a square
// or pulse on one level.
void requireInside(const QString &name, double value, double low, double high)
{
    if (!std::isfinite(value) || value <= low || value >= high)
        refuse(QStringLiteral("%1 must lie between %2 and %3 (both excluded), not %4.")
                   .arg(name)
                   .arg(low, 0, 'g', 10)
                   .arg(high, 0, 'g', 10)
                   .arg(value, 0, 'g', 10));
}
} // namespace

// The rows must stand in the order of Shape: shapeRow() and shapeName() index by the enum's
// number, and shapeFromName() casts an index back to it. A new shape needs its row at the same
// place in both.
const QList<ShapeRow> &shapeTable()
{
    using P = ShapeParam;
    // clang-format off
    static const QList<ShapeRow> table = {
        {.shape = Shape::Sine, .name = QStringLiteral("sine"), .flatness = Flatness::Curve},
        {.shape = Shape::Square, .name = QStringLiteral("square"), .params = {P::Duty}},
        {.shape = Shape::Triangle, .name = QStringLiteral("triangle"),
         .flatness = Flatness::Curve},
        {.shape = Shape::SawUp, .name = QStringLiteral("saw-up")},
        {.shape = Shape::SawDown, .name = QStringLiteral("saw-down")},
        {.shape = Shape::Pulse, .name = QStringLiteral("pulse"), .params = {P::Duty},
         .duty = kPulseWidth},
        {.shape = Shape::Dc, .name = QStringLiteral("dc"), .flatness = Flatness::Never},
        {.shape = Shape::Noise, .name = QStringLiteral("noise"), .params = {P::Seed},
         .flatness = Flatness::Unchecked},
        {.shape = Shape::Gauss, .name = QStringLiteral("gauss"), .params = {P::Seed},
         .flatness = Flatness::Unchecked},
        {.shape = Shape::Formula, .name = QStringLiteral("formula"), .params = {P::Formula},
         .flatness = Flatness::Unchecked},
    };
    // clang-format on
    return table;
}

const ShapeRow &shapeRow(Shape shape)
{
    return shapeTable().at(int(shape));
}

const QStringList &shapeNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const ShapeRow &row : shapeTable())
            list.append(row.name);
        return list;
    }();
    return names;
}

QString shapeName(Shape shape)
{
    return shapeNames().at(int(shape));
}

bool shapeFromName(const QString &name, Shape *shape)
{
    // The match is exact, case included; for an unknown name *shape is left as it was.
    const qsizetype i = shapeNames().indexOf(name);
    if (i < 0)
        return false;
    *shape = Shape(i);
    return true;
}

const QList<int> &bitChoices()
{
    static const QList<int> bits{9, 12, 16};
    return bits;
}

Params defaultParams(Shape shape, int bits, bool inCodes)
{
    Params p;
    p.shape = shape;
    p.bits = bits;
    p.inCodes = inCodes;
    // At 9 bits the codes are amplitude 511 and offset 255.5, which span exactly 0 to 511. As
    // fractions, the defaults in Params already mean the whole range.
    if (inCodes) {
        p.amplitude = fullScale(bits);
        p.offset = fullScale(bits) / 2.0;
    }
    p.duty = shapeRow(shape).duty;
    return p;
}

int fullScale(int bits)
{
    // 9 bits give 512 - 1 = 511. Bits that are not among the choices count as 12, so the shift is
    // always a valid one.
    return (1 << (bitChoices().contains(bits) ? bits : 12)) - 1;
}

void checkParams(const Params &p)
{
    // Checked before the periods, whose upper limit comes from it: 1000 samples allow 500 periods.
    // A single sample would allow 1 / 2 = 0, so the limit is raised to 1.
    requireRange(QStringLiteral("samples"), p.samples, 1, kMaxSamples);
    // Above half a period a sample, the block plays fewer periods than asked for, backwards.
    requireRange(QStringLiteral("periods"), p.periods, 1,
                 std::max(1, p.samples / kMinSamplesPerPeriod));
    // Has to come before the scale below, since fullScale() would quietly take other bits as 12.
    if (!bitChoices().contains(p.bits))
        refuse(QStringLiteral("bits must be 9, 12 or 16, not %1.").arg(p.bits));
    const double scale = p.inCodes ? double(fullScale(p.bits)) : 1.0;
    requireRange(QStringLiteral("amplitude"), p.amplitude, 0, 1e6 * scale);
    requireRange(QStringLiteral("offset"), p.offset, -1e6 * scale, 1e6 * scale);
    requireRange(QStringLiteral("phase"), p.phase, -1e6, 1e6);
    // Only what the shape reads is checked: a sine passes with any duty or an empty formula.
    const ShapeRow &row = shapeRow(p.shape);
    if (row.reads(ShapeParam::Duty))
        requireInside(QStringLiteral("duty"), p.duty, 0, 1);
    if (row.reads(ShapeParam::Formula) && p.formula.trimmed().isEmpty())
        refuse(QStringLiteral("formula: the formula shape needs a formula of t or n."));
}

QList<double> formulaValues(const QString &formula, int samples, int periods, double phase)
{
    // Parsed once for all samples; a mistake throws here, before the list is begun.
    Formula f(formula);
    QList<double> values;
    values.reserve(samples);
    for (int i = 0; i < samples; ++i)
        values.append(f.value(i, placeInPeriod(i, samples, periods, phase)));
    return values;
}

Block generate(const Params &p)
{
    checkParams(p);
    const int top = fullScale(p.bits);
    // Both are in codes from here on. Amplitude 1 and offset 0.5 at 9 bits give a span of 511
    // about 255.5, so a value of 1 lands on 511 and -1 on 0.
    const double span = p.inCodes ? p.amplitude : p.amplitude * top;
    const double centre = p.inCodes ? p.offset : p.offset * top;
    QList<double> values;
    if (p.shape == Shape::Formula) {
        values = formulaValues(p.formula, p.samples, p.periods, p.phase);
    } else {
        values.reserve(p.samples);
        // A new engine for each call, so the same seed and sample count give the same block;
        // periods and phase do not affect noise.
        Noise noise(p.seed);
        for (int i = 0; i < p.samples; ++i) {
            if (p.shape == Shape::Noise)
                values.append(noise.uniform());
            else if (p.shape == Shape::Gauss)
                values.append(noise.gauss());
            else
                values.append(
                    shapeValue(p.shape, placeInPeriod(i, p.samples, p.periods, p.phase), p.duty));
        }
    }
    Block block;
    block.samples.reserve(p.samples);
    for (double v : values) {
        // Rounded before the limits are tested, so -0.4 becomes code 0 and is not counted as
        // clipped. The tests are made on the double because a large amplitude or formula value may
        // not fit an int; it is converted only once within range.
        const double code = std::round(centre + span / 2.0 * v);
        if (code < 0) {
            block.samples.append(0);
            ++block.clipped;
        } else if (code > top) {
            block.samples.append(top);
            ++block.clipped;
        } else {
            block.samples.append(int(code));
        }
    }
    return block;
}

// Works on the shape's values before amplitude, offset and rounding, and does not call
// checkParams() itself.
QString unshownShape(const Params &p)
{
    const ShapeRow &row = shapeRow(p.shape);
    const QString &name = row.name;
    if (row.flatness == Flatness::Never)
        return QString();
    if (p.samples < kMinSamplesPerPeriod)
        return QStringLiteral("a %1 needs %2 samples or more: %3 sample holds one level only.")
            .arg(name)
            .arg(kMinSamplesPerPeriod)
            .arg(p.samples);
    // Placed after the sample count test, so noise or a formula of one sample is still refused.
    if (row.flatness == Flatness::Unchecked)
        return QString();
    // Rounding leaves a sine's two samples at 0 and 180 degrees a hair apart: they are one
    // level all the same.
    constexpr double kSameLevel = 1e-9;
    const double first =
        shapeValue(p.shape, placeInPeriod(0, p.samples, p.periods, p.phase), p.duty);
    // One sample that differs from the first settles it. A sine of 2 samples and 1 period has
    // places 0 and 0.5, both level 0, and is named flat; at a phase of 90 they are 1 and -1, and
    // it passes.
    for (int i = 1; i < p.samples; ++i) {
        const double v =
            shapeValue(p.shape, placeInPeriod(i, p.samples, p.periods, p.phase), p.duty);
        if (std::abs(v - first) > kSameLevel)
            return QString();
    }
    const QString need =
        row.flatness == Flatness::Curve
            ? QStringLiteral("a %1 needs 3 samples a period, or 2 at a phase where they differ")
                  .arg(name)
            : QStringLiteral("a %1 needs samples on both its levels: more samples a period, or "
                             "another phase or duty")
                  .arg(name);
    return QStringLiteral("%1 samples of %2 period%3 lie on one level and show no %4; %5.")
        .arg(p.samples)
        .arg(p.periods)
        .arg(p.periods == 1 ? QString() : QStringLiteral("s"))
        .arg(name, need);
}

QByteArray waveformText(const QList<int> &samples)
{
    QByteArray text;
    // Seven bytes hold the longest line, five digits as in 65535 plus CR LF.
    text.reserve(samples.size() * 7);
    for (int s : samples) {
        text.append(QByteArray::number(s));
        text.append("\r\n");
    }
    return text;
}

} // namespace generator
