// The last step of the synthesis: a filter output already scaled by 32767
// becomes a signed 16-bit sample.
#pragma once

#include <algorithm>
#include <cstdint>

namespace decoder {

// Truncates toward zero and clamps to -32768..32767. Clamping first keeps
// the conversion defined for any float; NaN becomes -32768.
inline int16_t to_pcm_sample(float scaled) {
  float clamped = std::min(32767.0f, std::max(-32768.0f, scaled));
  return static_cast<int16_t>(static_cast<int32_t>(clamped));
}

}  // namespace decoder
