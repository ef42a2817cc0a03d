// Names of the ID3v1 genre numbers 0 to 115.
#pragma once

#include <cstdint>
#include <string_view>

namespace pemraxctl {

// The genre's name; empty for 116 to 255. Numbers outside 0 to 255 fail
// with an invalid-argument error.
std::string_view genre_name(int16_t genre);

}  // namespace pemraxctl
