// Reading the engine's text buffers: the status word, the position string
// and the information string. Each function takes the whole buffer as the
// engine left it (its text, a zero character, the blanks it did not
// overwrite) and fails the call the way the host's string functions would
// when a separator is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemraxctl {

// The status word as `Play` reads it: the text before the zero character,
// without surrounding blanks, in upper case.
std::string status_word(std::string_view buffer);
// `Status`: 0 no file, 1 playing, 2 stopped, 3 paused; nothing for any
// other text.
std::optional<int16_t> status_code(std::string_view buffer);

int16_t position_minutes(std::string_view buffer);
int16_t position_seconds(std::string_view buffer);
int32_t position_samples(std::string_view buffer);

// The information string's fields, numbered from 1.
bool information_is_stereo(std::string_view buffer);
double information_number(std::string_view buffer, int field);  // fields 2 to 5
double information_length(std::string_view buffer);             // field 6, all that remains

}  // namespace pemraxctl
