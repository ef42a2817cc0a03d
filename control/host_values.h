// Conversions between the host's values and the members' parameter and
// result types, with the host's rules: numbers read the way a decimal
// number begins, integers rounded to the nearest with halves to even,
// overflow and type mismatch reported as errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/pemrax.h"

namespace pemraxctl {

// Reads the number at the start of `text`: blanks anywhere are skipped, then
// an optional sign, digits, a decimal point and an exponent; reading stops
// at the first character that cannot continue the number. No number: 0.
double read_number(std::string_view text);

// Nearest integer, halves to even; overflow error outside the type's range.
int16_t to_int16(double value);
int32_t to_int32(double value);

// A host value as the parameter type a member declares. Strings must hold
// a number (blanks around it allowed), else the call fails with a type
// mismatch; a string's number and a double are rounded alike.
int16_t variant_to_int16(const pemrax::Variant& value);
int32_t variant_to_int32(const pemrax::Variant& value);
std::string variant_to_string(const pemrax::Variant& value);

}  // namespace pemraxctl
