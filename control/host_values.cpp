#include "control/host_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "control/call_failure.h"

namespace pemraxctl {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number's characters with the blanks taken out, and where it stopped.
struct NumberText {
  std::string characters;
  size_t end = 0;  // index in the source of the first character not taken
};

NumberText scan_number(std::string_view text) {
  NumberText out;
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && is_blank(text[i])) ++i;
  };
  auto take_digits = [&] {
    bool any = false;
    for (skip_blanks(); i < text.size() && is_digit(text[i]); skip_blanks()) {
      out.characters += text[i++];
      any = true;
    }
    return any;
  };
  skip_blanks();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.characters += text[i++];
  bool mantissa = take_digits();
  if (i < text.size() && text[i] == '.') {
    out.characters += text[i++];
    mantissa = take_digits() || mantissa;
  }
  if (mantissa && i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    size_t before = i;
    std::string saved = out.characters;
    out.characters += 'e';
    ++i;
    skip_blanks();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.characters += text[i++];
    if (!take_digits()) {  // a bare exponent letter is not part of the number
      out.characters = saved;
      i = before;
    }
  }
  if (!mantissa) out.characters.clear();
  out.end = i;
  return out;
}

double parse(const std::string& characters) {
  if (characters.empty()) return 0.0;
  std::string_view digits = characters;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  double value = 0.0;
  auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (status == std::errc::result_out_of_range) {
    // Far too large (or too small to matter): the conversion that follows reports it.
    bool tiny = digits.find("e-") != std::string_view::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  (void)end;
  return negative ? -value : value;
}

template <typename Integer>
Integer to_integer(double value) {
  double rounded = std::nearbyint(value);  // the default rounding mode: halves to even
  if (!(rounded >= std::numeric_limits<Integer>::min() && rounded <= std::numeric_limits<Integer>::max())) {
    fail(pemrax::kErrorOverflow);
  }
  return static_cast<Integer>(rounded);
}

// A host string that holds a number and nothing else but blanks.
double string_as_number(const std::string& text) {
  NumberText number = scan_number(text);
  bool rest_blank = true;
  for (size_t i = number.end; i < text.size(); ++i) rest_blank = rest_blank && is_blank(text[i]);
  if (number.characters.empty() || !rest_blank) fail(pemrax::kErrorTypeMismatch);
  return parse(number.characters);
}

// The host's text of a double: up to 15 significant digits, "." as the
// decimal point whatever the locale, an exponent as "E+20".
std::string double_text(double value) {
  if (value == 0.0) return "0";  // negative zero too
  std::array<char, 32> digits;
  auto [end, status] = std::to_chars(digits.begin(), digits.end(), value, std::chars_format::general, 15);
  std::string text(digits.begin(), status == std::errc() ? end : digits.begin());
  std::ranges::replace(text, 'e', 'E');
  return text;
}

}  // namespace

double read_number(std::string_view text) { return parse(scan_number(text).characters); }

int16_t to_int16(double value) { return to_integer<int16_t>(value); }
int32_t to_int32(double value) { return to_integer<int32_t>(value); }

namespace {

template <typename Integer>
Integer variant_to_integer(const pemrax::Variant& value) {
  using Type = pemrax::Variant::Type;
  switch (value.type) {
    case Type::Empty: return 0;
    case Type::String: return to_integer<Integer>(string_as_number(value.text));
    case Type::Int16:
    case Type::Int32:
    case Type::Bool: return to_integer<Integer>(value.number);
    case Type::Double: return to_integer<Integer>(value.real_number);
  }
  fail(pemrax::kErrorTypeMismatch);
}

}  // namespace

int16_t variant_to_int16(const pemrax::Variant& value) { return variant_to_integer<int16_t>(value); }
int32_t variant_to_int32(const pemrax::Variant& value) { return variant_to_integer<int32_t>(value); }

std::string variant_to_string(const pemrax::Variant& value) {
  using Type = pemrax::Variant::Type;
  switch (value.type) {
    case Type::Empty: return {};
    case Type::String: return value.text;
    case Type::Bool: return value.number ? "True" : "False";
    case Type::Int16:
    case Type::Int32: return std::to_string(value.number);
    case Type::Double: return double_text(value.real_number);
  }
  fail(pemrax::kErrorTypeMismatch);
}

}  // namespace pemraxctl
