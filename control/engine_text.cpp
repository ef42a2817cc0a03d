/*
 * Parses the engine's text buffers with helpers that mimic the host's string functions, using
 * 1-based positions and 0 for not found. A position buffer reads minutes:seconds,samples; an
 * information buffer holds comma-separated fields. For example, "3:25,1102 " trims to "3:25,1102"
 * and yields 3, 25 and 1102. A missing separator makes before() ask left() for -1 characters,
 * which fails the call with an invalid-argument error.
 */
#include "control/engine_text.h"

#include <algorithm>
#include <cctype>

#include "control/call_failure.h"
#include "control/host_values.h"

namespace pemraxctl {

namespace {

std::string_view trim_blanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // Safe to subtract, because a non-blank exists when first was found.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

// 1-based position of the first `c`, 0 when there is none.
size_t position_of(std::string_view text, char c) {
  size_t at = text.find(c);
  return at == std::string_view::npos ? 0 : at + 1;
}

// The first `count` characters; a negative count is an invalid argument.
std::string_view left(std::string_view text, long count) {
  if (count < 0) fail(pemrax::kErrorInvalidArgument);
  return text.substr(0, static_cast<size_t>(count));
}

// From 1-based `start` to the end.
std::string_view from(std::string_view text, size_t start) {
  // start is at least 1 here, because after() adds 1 to a position that is 0 or more; past the end
  // gives an empty view.
  return start > text.size() ? std::string_view{} : text.substr(start - 1);
}

// The characters before the first `separator`.
std::string_view before(std::string_view text, char separator) {
  // No separator: position 0 minus 1 is -1, so left() fails.
  return left(text, static_cast<long>(position_of(text, separator)) - 1);
}

// What follows the first `separator` (all of it when there is none).
std::string_view after(std::string_view text, char separator) {
  return from(text, position_of(text, separator) + 1);
}

}  // namespace

std::string status_word(std::string_view buffer) {
  // Cuts at the first zero character, or keeps the whole buffer when there is none, before
  // trimming and upper-casing.
  return upper(trim_blanks(buffer.substr(0, buffer.find('\0'))));
}

std::optional<int16_t> status_code(std::string_view buffer) {
  // Does not cut at the zero character; only the first four characters decide, so "paused" and
  // "Pause" both map to Paused.
  std::string head(trim_blanks(upper(buffer)).substr(0, 4));
  if (head == "UNLO") return pemrax::status::NoFile;
  if (head == "PLAY") return pemrax::status::Playing;
  if (head == "STOP") return pemrax::status::Stopped;
  if (head == "PAUS") return pemrax::status::Paused;
  return std::nullopt;
}

int16_t position_minutes(std::string_view buffer) {
  return to_int16(read_number(before(trim_blanks(buffer), ':')));
}

int16_t position_seconds(std::string_view buffer) {
  return to_int16(read_number(before(after(trim_blanks(buffer), ':'), ',')));
}

int32_t position_samples(std::string_view buffer) {
  return to_int32(read_number(after(trim_blanks(buffer), ',')));
}

bool information_is_stereo(std::string_view buffer) {
  std::string first = upper(before(trim_blanks(buffer), ','));
  return first == "STEREO";
}

double information_number(std::string_view buffer, int field) {
  std::string_view rest = trim_blanks(buffer);
  // Field n skips n - 1 commas; field 2 skips one.
  for (int i = 1; i < field; ++i) rest = after(rest, ',');
  return read_number(before(rest, ','));
}

double information_length(std::string_view buffer) {
  std::string_view rest = trim_blanks(buffer);
  // Skips five commas and does not cut at the next one; read_number stops at the first character
  // that cannot continue a number.
  for (int i = 1; i < 6; ++i) rest = after(rest, ',');
  return read_number(rest);
}

}  // namespace pemraxctl
