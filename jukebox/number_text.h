// How the jukebox writes and reads numbers in its texts: a leading blank
// for values of 0 or more, "." as the decimal point whatever the locale,
// no 0 before it, at most seven significant digits for single precision.
#pragma once

#include <QString>

#include <cstdint>

namespace jukebox {

QString numberText(int32_t value);
QString numberText(float value);

// Reads the number a text begins with, as the settings file's values are
// read back: blanks skipped, an optional sign, digits, one decimal point
// and an exponent; a text that does not begin with a number reads as 0.
double leadingNumber(const QString& text);

// Rounds to the nearest integer, a half going to the even neighbour.
int32_t roundHalfEven(double value);

}  // namespace jukebox
