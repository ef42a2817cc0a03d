/*
 * Decodes MPEG files through the engine and measures how closely the PCM matches a reference.
 * read_pcm turns a raw file into 16-bit little-endian samples, decode_offline sends
 * zarnel_decode_file's output through a temporary file into read_pcm, reported_length parses the
 * engine's information string, and compare_pcm gives peak and RMS differences both rescaled and
 * raw.
 */
#include "support/pcm_compare.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/zarnel.h"
#include "support/stream_fixtures.h"

namespace fixtures {

std::vector<int16_t> read_pcm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An odd trailing byte is dropped.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Low byte first: bytes 0x34 then 0x12 give 0x1234.
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return samples;
}

std::vector<int16_t> decode_offline(const std::string& stream) {
  TempFile output(std::vector<uint8_t>{}, ".pcm");
  if (zarnel_decode_file(stream.c_str(), output.path().c_str()) != 0) return {};
  return read_pcm(output.path());
}

long reported_length(const std::string& path) {
  initmp3(0);
  // A zero from openmp3 means refused, and nothing is closed then.
  if (openmp3(path.c_str()) == 0) return -1;
  char info[255] = {};
  infomp3(info);
  closemp3(0);
  const std::string text(info);
  // The number after the last comma is taken, so "a,b,1152" gives 1152; without a comma npos + 1
  // wraps to 0 and the whole text is parsed.
  return std::atol(text.c_str() + text.rfind(',') + 1);
}

PcmComparison compare_pcm(const std::vector<int16_t>& decoded, const std::vector<int16_t>& reference) {
  PcmComparison result;
  result.decoded = decoded.size();
  result.reference = reference.size();
  // Only the common prefix is compared; the two lengths stay in decoded and reference for a
  // separate check.
  result.compared = std::min(decoded.size(), reference.size());
  constexpr double kToOurScale = 32767.0 / 32768.0;
  double sum = 0.0;
  double raw_sum = 0.0;
  for (size_t i = 0; i < result.compared; ++i) {
    // Reference -32768 scales to -32767, so decoded -32767 gives difference 0 here but raw
    // difference 1.
    double difference = std::abs(decoded[i] - reference[i] * kToOurScale);
    int raw_difference = std::abs(int{decoded[i]} - int{reference[i]});
    result.max_difference = std::max(result.max_difference, difference);
    result.raw_max_difference = std::max(result.raw_max_difference, raw_difference);
    sum += difference * difference;
    raw_sum += double(raw_difference) * raw_difference;
  }
  // With nothing compared both RMS figures stay 0 rather than dividing by zero.
  if (result.compared) {
    result.rms_difference = std::sqrt(sum / double(result.compared));
    result.raw_rms_difference = std::sqrt(raw_sum / double(result.compared));
  }
  return result;
}

}  // namespace fixtures
