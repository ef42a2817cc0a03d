// Damaged copies of the compliance vectors (truncated, bit-flipped,
// spliced) must decode without reading or writing out of bounds and without
// hanging; the sanitizer builds run this too.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/zarnel.h"
#include "platform/file.h"
#include "support/build_tree.h"
#include "support/stream_fixtures.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::vector<uint8_t>> load_vectors(const std::string& dir) {
  std::vector<std::vector<uint8_t>> streams;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".bit") continue;
    std::vector<uint8_t> bytes;
    if (!platform::read_whole_file(entry.path().string(), bytes)) continue;
    if (bytes.size() > 48000) bytes.resize(48000);  // enough frames, quicker under sanitizers
    streams.push_back(std::move(bytes));
  }
  return streams;
}

TEST(DamagedStreams, DecodeWithoutFaults) {
  const std::string dir = fixtures::vectors_dir();
  ASSERT_FALSE(dir.empty()) << "the compliance vectors are missing from tests/vectors";
  std::vector<std::vector<uint8_t>> streams = load_vectors(dir);
  ASSERT_FALSE(streams.empty());

  std::mt19937 random(20261212);
  auto below = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  int decoded = 0;
  for (int round = 0; round < 12; ++round) {
    for (size_t s = 0; s < streams.size(); ++s) {
      std::vector<uint8_t> bytes = streams[s];
      switch (round % 3) {
        case 0:  // truncated anywhere, also inside a header or side information
          bytes.resize(below(bytes.size()));
          break;
        case 1:  // scattered bit flips: side information, scale factors, Huffman codes
          for (int flips = 1 + int(below(64)); flips > 0; --flips)
            bytes[below(bytes.size())] ^= uint8_t(1u << below(8));
          break;
        case 2: {  // the head of one stream spliced onto the tail of another
          const std::vector<uint8_t>& other = streams[below(streams.size())];
          bytes.resize(below(bytes.size()));
          bytes.insert(bytes.end(), other.begin() + long(below(other.size())), other.end());
          break;
        }
      }
      fixtures::TempFile file(bytes);
      int32_t result = zarnel_decode_file(file.path().c_str(), "/dev/null");
      EXPECT_TRUE(result == 0 || result == 2) << "stream " << s << " round " << round;
      ++decoded;
    }
  }
  EXPECT_GE(decoded, 200);
}

}  // namespace
