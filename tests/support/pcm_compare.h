// Decoding files offline and comparing the PCM with a reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// Reference decoders map full scale to 32768 and round; ours maps it to
// 32767 and truncates. The figures compare at our scale (the reference
// times 32767/32768), in least significant bits; the raw figures compare
// the integers as they are.
struct PcmComparison {
  size_t decoded = 0;    // samples we produced
  size_t reference = 0;  // samples in the reference
  size_t compared = 0;   // samples both hold
  double max_difference = 0.0;
  double rms_difference = 0.0;
  int raw_max_difference = 0;
  double raw_rms_difference = 0.0;
};

std::vector<int16_t> read_pcm(const std::string& path);

// Decodes `stream` exactly as the decode thread would; empty on failure.
std::vector<int16_t> decode_offline(const std::string& stream);

// The length field of the engine's information string for `path`, in
// sample frames, the file opened and closed again; -1 when it is refused.
long reported_length(const std::string& path);

PcmComparison compare_pcm(const std::vector<int16_t>& decoded, const std::vector<int16_t>& reference);

}  // namespace fixtures
