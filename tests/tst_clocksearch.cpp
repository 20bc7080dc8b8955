/*
 * Checks the fast clock-setting search against the exhaustive one. A setting is addressed by its
 * row D and a position k that runs through N and F together, so one counter can walk or sample a
 * row. Worked targets, range limits, row ends and a few hundred random targets go through both
 * searches. Large samples go through the fast search and a direct check of its answer, since a
 * full scan per target would take too long. That direct check relies on frequencies not falling
 * along a row, which a separate test confirms.
 */
#include "clocksearch.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace clock_search;

namespace {
// Number of settings in one row: kM values of F for every N from kNMin to kNMax, so k runs from 0
// to kRow - 1.
constexpr quint32 kRow = (kNMax - kNMin + 1) * kM;

// Reverses the k computed in isFirstReaching: with kM = 2095, k = 2097 is N = kNMin + 1 and F = 2.
// k must stay below kRow, or N passes kNMax.
double at(quint32 d, quint32 k)
{
    return frequency(d, kNMin + k / kM, k % kM);
}

// The defining property of the full scan's answer, checked directly: no higher row reaches
// the target, the setting reaches it, and the one before it in its row does not. Given that
// every row is monotonic (checked below over every setting), this is the full scan's answer.
bool isFirstReaching(double target, const ClockState &s)
{
    // A higher D gives lower frequencies, and a row's last setting is its highest, so one look at
    // the end tells whether the row reaches the target.
    for (quint32 d = kDMax; d > s.D; --d)
        if (at(d, kRow - 1) >= target)
            return false;
    const quint32 k = (s.N - kNMin) * kM + s.F;
    if (s.M != kM || s.ActualFrequency != at(s.D, k) || s.ActualFrequency < target)
        return false;
    // At k == 0 there is no earlier setting in the row, and testing for it first keeps the
    // unsigned k - 1 from wrapping.
    return k == 0 || at(s.D, k - 1) < target;
}

// The states are compared even when both searches refuse, so both must then leave the same
// contents. QCOMPARE and QFAIL return from this helper, not from its caller, which goes on to its
// next target.
void compareSearches(double target)
{
    ClockState fast;
    ClockState full;
    const bool a = searchFast(target, fast);
    const bool b = searchExhaustive(target, full);
    QCOMPARE(a, b);
    if (!(fast == full))
        QFAIL(qPrintable(QStringLiteral("target %1: fast D=%2 N=%3 F=%4, full D=%5 N=%6 F=%7")
                             .arg(target, 0, 'g', 17)
                             .arg(fast.D)
                             .arg(fast.N)
                             .arg(fast.F)
                             .arg(full.D)
                             .arg(full.N)
                             .arg(full.F)));
}
} // namespace

class TstClockSearch : public QObject
{
    Q_OBJECT

private slots:
    void knownTargets_data();
    void knownTargets();
    void rejections_data();
    void rejections();
    void rejectionKeepsLastAccepted();
    void rowsAreMonotonic();
    void agreesAtLimitsAndOverlaps_data();
    void agreesAtLimitsAndOverlaps();
    void agreesOnExactSettings();
    void agreesOnRandomTargets();
};

// The expected values follow (N + F / 2095) * 1e7 / 2^D, with F rounded up so that the target is
// reached. For 123456789 at D = 5, 123456789 * 32 / 1e7 = 395.0617, and the fraction times 2095 is
// 129.3, so F is 130.
void TstClockSearch::knownTargets_data()
{
    QTest::addColumn<double>("target");
    QTest::addColumn<uint>("d");
    QTest::addColumn<uint>("n");
    QTest::addColumn<uint>("f");
    QTest::addColumn<double>("actual");
    // The 17 presets of the clock panel.
    QTest::newRow("1.500e9") << 1.5e9 << 2u << 600u << 0u << 1.5e9;
    QTest::newRow("1.400e9") << 1.4e9 << 2u << 560u << 0u << 1.4e9;
    QTest::newRow("1.300e9") << 1.3e9 << 2u << 520u << 0u << 1.3e9;
    QTest::newRow("1.200e9") << 1.2e9 << 2u << 480u << 0u << 1.2e9;
    QTest::newRow("1.100e9") << 1.1e9 << 2u << 440u << 0u << 1.1e9;
    QTest::newRow("1.000e9") << 1.0e9 << 2u << 400u << 0u << 1.0e9;
    QTest::newRow("900e6") << 900e6 << 2u << 360u << 0u << 900e6;
    QTest::newRow("800e6") << 800e6 << 2u << 320u << 0u << 800e6;
    QTest::newRow("700e6") << 700e6 << 3u << 560u << 0u << 700e6;
    QTest::newRow("600e6") << 600e6 << 3u << 480u << 0u << 600e6;
    QTest::newRow("500e6") << 500e6 << 3u << 400u << 0u << 500e6;
    QTest::newRow("400e6") << 400e6 << 3u << 320u << 0u << 400e6;
    QTest::newRow("300e6") << 300e6 << 4u << 480u << 0u << 300e6;
    QTest::newRow("200e6") << 200e6 << 4u << 320u << 0u << 200e6;
    QTest::newRow("100e6") << 100e6 << 5u << 320u << 0u << 100e6;
    QTest::newRow("50e6") << 50e6 << 6u << 320u << 0u << 50e6;
    QTest::newRow("25e6") << 25e6 << 7u << 320u << 0u << 25e6;
    // Worked examples.
    QTest::newRow("1.25 GHz exact") << 1.25e9 << 2u << 500u << 0u << 1.25e9;
    QTest::newRow("123456789") << 123456789.0 << 5u << 395u << 130u
                               << (395.0 + 130.0 / 2095.0) * 1e7 / 32;
    // At D = 7 the target needs 46.9e6 * 128 / 1e7 = 600.32, and 0.32 * 2095 = 670.4 rounds up to
    // 671. The highest D that reaches the target wins.
    QTest::newRow("row overlap 46.9 MHz")
        << 46.9e6 << 7u << 600u << 671u << (600.0 + 671.0 / 2095.0) * 1e7 / 128;
    QTest::newRow("upper limit") << 2e9 << 1u << 400u << 0u << 2e9;
    QTest::newRow("rounded panel text")
        << 1.234567e8 << 5u << 395u << 129u << (395.0 + 129.0 / 2095.0) * 1e7 / 32;
}

void TstClockSearch::knownTargets()
{
    QFETCH(double, target);
    QFETCH(uint, d);
    QFETCH(uint, n);
    QFETCH(uint, f);
    QFETCH(double, actual);
    const std::optional<ClockState> clock = ComputeClockSettings(target);
    QVERIFY(clock);
    QCOMPARE(clock->D, d);
    QCOMPARE(clock->N, n);
    QCOMPARE(clock->F, f);
    QCOMPARE(clock->M, 2095u);
    QCOMPARE(clock->TargetFrequency, target);
    QCOMPARE(clock->ActualFrequency, actual);
    compareSearches(target);
}

// The nextafter rows stand one double outside 25e6 and 2e9, which are themselves accepted, so a
// limit widened by a rounding margin fails here.
void TstClockSearch::rejections_data()
{
    QTest::addColumn<double>("target");
    QTest::newRow("just below") << 24999999.0;
    QTest::newRow("just above") << 2000000001.0;
    QTest::newRow("next double below 25e6") << std::nextafter(25e6, 0.0);
    QTest::newRow("next double above 2e9") << std::nextafter(2e9, 1e10);
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("inf") << std::numeric_limits<double>::infinity();
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
    QTest::newRow("3e9") << 3e9;
    QTest::newRow("zero") << 0.0;
}

void TstClockSearch::rejections()
{
    QFETCH(double, target);
    QVERIFY(!ComputeClockSettings(target));
    ClockState s;
    QVERIFY(!searchExhaustive(target, s));
}

void TstClockSearch::rejectionKeepsLastAccepted()
{
    // A refused target gives no state: whoever keeps the clock in force keeps it.
    ClockState inForce = ComputeClockSettings(123456789.0).value_or(ClockState());
    const ClockState accepted = inForce;
    // Rules out the default state that value_or gives when the first target is refused; the final
    // comparison would then prove nothing.
    QVERIFY(accepted.TargetFrequency > 0);
    for (const double target : {3e9, std::numeric_limits<double>::quiet_NaN()})
        if (const std::optional<ClockState> clock = ComputeClockSettings(target))
            inForce = *clock;
    QCOMPARE(inForce, accepted);
}

// Equal neighbours pass and a fall fails. isFirstReaching depends on this, because it looks at no
// more than a row's last setting and the one before the answer.
void TstClockSearch::rowsAreMonotonic()
{
    for (quint32 d = 0; d <= kDMax; ++d) {
        double previous = at(d, 0);
        for (quint32 k = 1; k < kRow; ++k) {
            const double v = at(d, k);
            if (v < previous)
                QFAIL(qPrintable(QStringLiteral("row %1 falls at %2").arg(d).arg(k)));
            previous = v;
        }
    }
}

void TstClockSearch::agreesAtLimitsAndOverlaps_data()
{
    QTest::addColumn<double>("target");
    QTest::newRow("25e6") << 25e6;
    QTest::newRow("2e9") << 2e9;
    QTest::newRow("next above 25e6") << std::nextafter(25e6, 1e10);
    QTest::newRow("next below 2e9") << std::nextafter(2e9, 0.0);
    QTest::newRow("25000001") << 25000001.0;
    QTest::newRow("1999999999") << 1999999999.0;
    // Where one row ends and the next begins, wherever that lies in the accepted range.
    for (quint32 d = 1; d <= kDMax; ++d) {
        // Row d ends at its highest setting and row d - 1 begins at its lowest, so d starts at 1
        // to keep d - 1 from wrapping.
        const double top = at(d, kRow - 1);
        const double nextBottom = at(d - 1, 0);
        const std::pair<const char *, double> edges[] = {
            {"top", top},
            {"above top", std::nextafter(top, 1e10)},
            {"below top", std::nextafter(top, 0.0)},
            {"next row bottom", nextBottom},
            {"below next row bottom", std::nextafter(nextBottom, 0.0)}};
        for (const auto &[name, target] : edges)
            if (accepts(target))
                QTest::addRow("row %u %s", d, name) << target;
    }
}

void TstClockSearch::agreesAtLimitsAndOverlaps()
{
    QFETCH(double, target);
    compareSearches(target);
}

void TstClockSearch::agreesOnExactSettings()
{
    // A dense sample of settings in every row that can answer: the exact frequency and the
    // next double below it, where the answer changes.
    ClockState s;
    int checked = 0;
    for (quint32 d = 1; d <= kDMax; ++d) {
        // 37 shares no factor with 2095 = 5 * 419, so the samples move through the F values
        // instead of returning to a few of them.
        for (quint32 k = 0; k < kRow; k += 37) {
            for (double target : {at(d, k), std::nextafter(at(d, k), 0.0)}) {
                if (!accepts(target))
                    continue;
                QVERIFY(searchFast(target, s));
                QVERIFY2(isFirstReaching(target, s), qPrintable(QString::number(target, 'g', 17)));
                ++checked;
            }
        }
    }
    // Keeps the test from passing on a nearly empty sample, should accepts turn the targets away.
    QVERIFY(checked > 100000);
    // The full scan itself on a sparse part of the same sample.
    for (quint32 d = 1; d <= kDMax; ++d)
        for (quint32 k = 0; k < kRow; k += 63059)
            for (double target : {at(d, k), std::nextafter(at(d, k), 0.0)})
                if (accepts(target))
                    compareSearches(target);
}

void TstClockSearch::agreesOnRandomTargets()
{
    // The fixed seed gives the same targets on each run, so a failure can be repeated.
    QRandomGenerator rng(20261216);
    ClockState s;
    for (int i = 0; i < 200000; ++i) {
        const double target = kMinTarget + rng.generateDouble() * (kMaxTarget - kMinTarget);
        QVERIFY(searchFast(target, s));
        QVERIFY2(isFirstReaching(target, s), qPrintable(QString::number(target, 'g', 17)));
    }
    // And against the full scan on a few hundred of them (each costs up to 4 million steps).
    for (int i = 0; i < 300; ++i)
        compareSearches(kMinTarget + rng.generateDouble() * (kMaxTarget - kMinTarget));
}

QTEST_APPLESS_MAIN(TstClockSearch)
#include "tst_clocksearch.moc"
