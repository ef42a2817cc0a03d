/*
 * Writes integers and single-precision floats in the jukebox's text form, and reads numbers back
 * from text. Both writers hand the magnitude's digits to withSign, which drops a leading 0 before
 * the point and prefixes "-" or a blank. leadingNumber collects the recognised characters into a
 * plain string and parses it with from_chars, so the locale plays no part.
 */
#include "jukebox/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace jukebox {

namespace {

QString withSign(std::string digits, bool negative) {
  // "0.75" is written ".75", "-0.5" "-.5".
  if (digits.size() > 1 && digits[0] == '0' && digits[1] == '.') digits.erase(0, 1);
  return QString::fromLatin1(negative ? "-" : " ") + QString::fromStdString(digits);
}

}  // namespace

QString numberText(int32_t value) {
  // Widened to 64 bits before abs, so the magnitude of INT32_MIN, 2147483648, does not overflow.
  const int64_t magnitude = std::abs(static_cast<int64_t>(value));
  return withSign(std::to_string(magnitude), value < 0);
}

QString numberText(float value) {
  char buffer[32];
  const float magnitude = std::fabs(value);
  // Seven significant digits, fixed notation from 1E-4 up to 1E+7,
  // exponent form outside; trailing zeros never written.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::general, 7);
  std::string digits = error == std::errc{} ? std::string(buffer, end) : std::string("0");
  // The exponent letter is made upper case, so 1.5e-05 is written " 1.5E-05".
  if (const auto e = digits.find('e'); e != std::string::npos) {
    digits[e] = 'E';
  }
  return withSign(digits, value < 0);
}

double leadingNumber(const QString& text) {
  std::string number;
  const std::string bytes = text.toStdString();
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t')) ++i;
  };
  auto takeDigits = [&] {
    bool any = false;
    // Blanks are skipped between digits too, so "1 2.5" reads as 12.5.
    for (skipBlanks(); i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i])); skipBlanks()) {
      number += bytes[i++];
      any = true;
    }
    return any;
  };
  skipBlanks();
  if (i < bytes.size() && (bytes[i] == '-' || bytes[i] == '+')) number += bytes[i++];
  bool digits = takeDigits();
  if (i < bytes.size() && bytes[i] == '.') {
    number += bytes[i++];
    digits = takeDigits() || digits;
  }
  // A lone sign or point, as in "-." or "abc", has no digit and reads as 0.
  if (!digits) return 0.0;
  if (i < bytes.size() && (bytes[i] == 'e' || bytes[i] == 'E')) {
    std::string exponent = "e";
    size_t j = i + 1;
    if (j < bytes.size() && (bytes[j] == '-' || bytes[j] == '+')) exponent += bytes[j++];
    i = j;
    const size_t before = number.size();
    number += exponent;
    // An "e" without digits, as in "2e" or "2e+", is dropped, and the mantissa alone is read,
    // giving 2.
    if (!takeDigits()) number.resize(before);
  }
  double value = 0.0;
  const char* first = number.data();
  // from_chars takes no leading "+", so it is stepped over; a minus stays.
  if (*first == '+') ++first;
  std::from_chars(first, number.data() + number.size(), value);
  return value;
}

int32_t roundHalfEven(double value) {
  // The default floating-point rounding mode takes halves to the even neighbour.
  return static_cast<int32_t>(std::nearbyint(value));
}

}  // namespace jukebox
