/*
 * Checks the conversions between text and numbers, and the command text built from them, by
 * calling the free functions directly without a window. Each slot ending in _data fills a table,
 * and Qt Test then runs the slot of the same name once per row, where QFETCH reads the cells by
 * column name. Rows for bad input expect a HandlerError, whose message is compared for integers
 * and floats. Slots that share a name with the function they test must call it with a leading ::.
 */
#include "clocksearch.h"
#include "conversions.h"
#include "formats.h"
#include "setuptext.h"

#include <QLocale>
#include <QtTest>
#include <limits>

class TstSettings : public QObject
{
    Q_OBJECT

private slots:
    void integers_data();
    void integers();
    void floats_data();
    void floats();
    void frequencyText_data();
    void frequencyText();
    void frequencyUnitText_data();
    void frequencyUnitText();
    void settingsText();
    void milliseconds();
    void gapLevel_data();
    void gapLevel();
    void setupText_data();
    void setupText();
};

void TstSettings::integers_data()
{
    // Cells are streamed in the order the columns are added here, and each must have exactly the
    // column's type. The rows with ok false carry 0 as a filler that integers() does not compare.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "512" << true << 512;
    QTest::newRow("leading blanks") << "  42" << true << 42;
    QTest::newRow("plus sign") << "+7" << true << 7;
    QTest::newRow("negative") << "-1" << true << -1;
    QTest::newRow("leading zeros") << "007" << true << 7;
    // 2147483648 does not fit an int, so the negated literal would have a wider type. The cast
    // makes it an int cell, as the column requires.
    QTest::newRow("int min") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    QTest::newRow("overflow") << "2147483648" << false << 0;
    QTest::newRow("trailing letter") << "12a" << false << 0;
    // Blanks are accepted in front of an integer but not behind it. StrToFloat() differs: it takes
    // them on both sides.
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("decimal point") << "1.0" << false << 0;
}

void TstSettings::integers()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    if (ok) {
        QCOMPARE(StrToInt(text), value);
        return;
    }
    // The QFAIL line is reached only when StrToInt() returns. The message must quote the input
    // unchanged, so "12 " appears with its trailing blank.
    try {
        StrToInt(text);
        QFAIL("no error raised");
    } catch (const HandlerError &e) {
        QCOMPARE(e.message(), QStringLiteral("\"%1\" is an invalid integer").arg(text));
    }
}

void TstSettings::floats_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("exponent") << "1e9" << true << 1e9;
    QTest::newRow("preset") << "1.500e9" << true << 1.5e9;
    QTest::newRow("panel text") << "1.234567E+8" << true << 1.234567e8;
    QTest::newRow("blanks around") << " 500e6 " << true << 500e6;
    QTest::newRow("signed") << "+25e6" << true << 25e6;
    QTest::newRow("plain") << "1250000000" << true << 1250000000.0;
    // Numbers a double cannot hold keep their meaning: too large is infinite, too small zero.
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("too large") << "1e309" << true << inf;
    QTest::newRow("too large, negative") << "-1e309" << true << -inf;
    QTest::newRow("too large, digits") << QString(400, QLatin1Char('9')) << true << inf;
    // Here the exponent itself is beyond an int, yet the result must still be infinity and not a
    // conversion error.
    QTest::newRow("too large, huge exponent") << "1e99999999999999999999" << true << inf;
    QTest::newRow("too small") << "1e-400" << true << 0.0;
    QTest::newRow("too small, negative") << "-1e-400" << true << -0.0;
    // 1e-320 alone can still be held as a denormal double. The leading zeros bring the number down
    // to 1e-325, below the smallest denormal of about 4.9e-324, so the result is zero.
    QTest::newRow("too small, zeros") << "0.00001e-320" << true << 0.0;
    QTest::newRow("too small, huge exponent") << "5e-99999999999999999999" << true << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("comma") << "1,5e9" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    // Infinity comes only from a number that is too large; the words inf and nan are refused as
    // text.
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
}

void TstSettings::floats()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    if (ok) {
        QCOMPARE(StrToFloat(text), value);
        return;
    }
    try {
        StrToFloat(text);
        QFAIL("no error raised");
    } catch (const HandlerError &e) {
        QCOMPARE(e.message(), QStringLiteral("\"%1\" is an invalid float").arg(text));
    }
}

void TstSettings::frequencyText_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.25 GHz") << 1.25e9 << "1.250000E+9";
    QTest::newRow("25 MHz") << 25e6 << "2.500000E+7";
    // The mantissa has six decimals: 123456891.4 is 1.234568914E+8 and rounds to 1.234569E+8.
    QTest::newRow("rounded up") << 123456891.4 << "1.234569E+8";
    QTest::newRow("rounded down") << 123456789.0 << "1.234568E+8";
    QTest::newRow("2 GHz") << 2e9 << "2.000000E+9";
    QTest::newRow("zero") << 0.0 << "0.000000E+0";
    QTest::newRow("small") << 1.5e-3 << "1.500000E-3";
    // The exponent has a sign but no padding, so it is one digit for 1.25e9 and three here.
    QTest::newRow("three-digit exponent") << 1e100 << "1.000000E+100";
}

void TstSettings::frequencyText()
{
    QFETCH(double, hz);
    QFETCH(QString, text);
    // Without the :: the name would find this slot, which hides the free function inside the
    // class.
    QCOMPARE(::frequencyText(hz), text);
}

void TstSettings::frequencyUnitText_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0 Hz";
    QTest::newRow("below a kilohertz") << 999.5 << "999.5 Hz";
    QTest::newRow("a kilohertz") << 1000.0 << "1 kHz";
    // Ten significant digits are kept: 123.45689140811455 becomes 123.4568914. Trailing zeros are
    // dropped, so 1000 Hz reads "1 kHz".
    QTest::newRow("ten digits") << 123456891.40811455 << "123.4568914 MHz";
    QTest::newRow("the top clock") << 2e9 << "2 GHz";
    QTest::newRow("no unit above GHz") << 2.5e12 << "2500 GHz";
}

void TstSettings::frequencyUnitText()
{
    QFETCH(double, hz);
    QFETCH(QString, text);
    QCOMPARE(::frequencyUnitText(hz), text);
}

void TstSettings::settingsText()
{
    ClockState s;
    s.D = 2;
    s.N = 600;
    s.F = 0;
    s.M = 2095;
    // F is written even when it is 0, and the order of the four parts is fixed.
    QCOMPARE(::settingsText(s), QStringLiteral("D=2, N=600, F=0, M=2095"));
}

void TstSettings::milliseconds()
{
    // With the default locale set to C, the check of the separator below holds on a system with a
    // decimal comma only if millisecondsText3() asks the system locale.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(millisecondsText0(842.4), QStringLiteral("842"));
    // A half goes up; rounding to the even neighbour would give 842.
    QCOMPARE(millisecondsText0(842.5), QStringLiteral("843"));
    QCOMPARE(millisecondsText0(0.2), QStringLiteral("0"));
    const QString t = millisecondsText3(1.23456);
    QCOMPARE(t.size(), 5);
    // Cutting out the character at index 1 compares the digits whatever the separator is: 1.23456
    // gives 1, 235 and so "1235".
    QCOMPARE(t.left(1) + t.mid(2), QStringLiteral("1235"));
    QCOMPARE(t.at(1), QLocale::system().decimalPoint().at(0));
    const QString z = millisecondsText3(0.0004);
    QCOMPARE(z.left(1) + z.mid(2), QStringLiteral("0000"));
}

void TstSettings::gapLevel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word"); // empty: conversion error
    QTest::addColumn<int>("restarts"); // 1 yes, 0 no, -1 error
    QTest::newRow("start value") << "255"
                                 << "255" << 1;
    QTest::newRow("top") << "511"
                         << "511" << 1;
    // Numbers outside 0..511 are replaced by 255 in the command and do not restart playback.
    QTest::newRow("above") << "512"
                           << "255" << 0;
    QTest::newRow("below") << "-1"
                           << "255" << 0;
    // An accepted level goes out as typed, not as the number it stands for.
    QTest::newRow("own text kept") << "007"
                                   << "007" << 1;
    QTest::newRow("zero") << "0"
                          << "0" << 1;
    QTest::newRow("not a number") << "12a"
                                  << "" << -1;
    QTest::newRow("minus alone") << "-"
                                 << "" << -1;
    // Empty text is the one row where the two functions part: gapLevelWord() throws, while
    // gapLevelRestarts() returns false.
    QTest::newRow("empty") << ""
                           << "" << 0;
}

void TstSettings::gapLevel()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(int, restarts);
    if (word.isEmpty())
        QVERIFY_THROWS_EXCEPTION(HandlerError, gapLevelWord(text));
    else
        QCOMPARE(gapLevelWord(text), word);
    if (restarts < 0)
        QVERIFY_THROWS_EXCEPTION(HandlerError, gapLevelRestarts(text));
    else
        QCOMPARE(gapLevelRestarts(text), restarts == 1);
}

void TstSettings::setupText_data()
{
    QTest::addColumn<QString>("size");
    // The loop column is a choice and not a count: 0 gives loop_1 and 1 gives loop_inf. The
    // trigger is stored as an int and cast back to TriggerMode in setupText().
    QTest::addColumn<int>("loop");
    QTest::addColumn<QString>("gap");
    QTest::addColumn<int>("trigger");
    QTest::addColumn<QString>("text");
    QTest::newRow("start values") << "512" << 0 << "255" << int(TriggerMode::Auto)
                                  << "setup 512 loop_1 255 trig_auto run";
    QTest::newRow("infinite, once")
        << "512" << 1 << "255" << int(TriggerMode::Once) << "setup 512 loop_inf 255 trig_once run";
    // An empty size leaves its place empty, so two blanks stand between setup and loop_1.
    QTest::newRow("no size") << "" << 0 << "255" << int(TriggerMode::Auto)
                             << "setup  loop_1 255 trig_auto run";
    QTest::newRow("external") << "64" << 0 << "7" << int(TriggerMode::External)
                              << "setup 64 loop_1 7 trig_ext run";
}

void TstSettings::setupText()
{
    QFETCH(QString, size);
    QFETCH(int, loop);
    QFETCH(QString, gap);
    QFETCH(int, trigger);
    QFETCH(QString, text);
    QCOMPARE(::setupText(size, loopWord(loop), gap, triggerWord(TriggerMode(trigger))), text);
}

// These functions need no application object, so none is created. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TstSettings)
#include "tst_settings.moc"
