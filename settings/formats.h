#pragma once

#include <QString>

struct ClockState;

// "1.250000E+9": 7 significant digits, signed exponent without leading zeros.
QString frequencyText(double hz);
// In the largest unit up to GHz that keeps a digit before the point, 10 significant digits:
// short enough for the generator panel ("1.5 GHz", "123.4568914 MHz").
QString frequencyUnitText(double hz);
// "D=2, N=600, F=0, M=2095"
QString settingsText(const ClockState &state);
// Milliseconds with three decimals and the regional decimal separator ("1.235").
QString millisecondsText3(double ms);
// Whole milliseconds, rounded, no separator ("842").
QString millisecondsText0(double ms);
