// Layer II frames outside the allocation tables: the standard forbids
// them, so no table applies; they decode to silence of the right length.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/pcm_compare.h"
#include "support/stream_fixtures.h"

namespace {

TEST(Layer2, FramesWithoutAnAllocationTableDecodeToSilence) {
  struct Case {
    const char* name;
    int bitrate_index;
    int sampling_frequency;
    int mode;
  };
  const Case cases[] = {
      {"stereo 32 kbit/s at 44.1 kHz (16 per channel)", 1, 0, 0},
      {"joint stereo 80 kbit/s at 48 kHz (40 per channel)", 5, 1, 1},
      {"mono 384 kbit/s at 32 kHz", 14, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::FrameSpec shape;
    shape.layer = 2;
    shape.bitrate_index = c.bitrate_index;
    shape.sampling_frequency = c.sampling_frequency;
    shape.mode = c.mode;
    std::vector<uint8_t> bytes = fixtures::silent_stream(shape, 3);
    std::fill(bytes.begin() + 4, bytes.begin() + fixtures::frame_length(shape), uint8_t{0xFF});  // loud codes
    fixtures::TempFile file(bytes);
    testing::internal::CaptureStderr();
    std::vector<int16_t> pcm = fixtures::decode_offline(file.path());
    std::string messages = testing::internal::GetCapturedStderr();
    const size_t channels = c.mode == 3 ? 1 : 2;
    EXPECT_EQ(pcm.size(), 3 * 1152 * channels);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; }));
    EXPECT_NE(messages.find("bit alloc info"), std::string::npos);
  }
}

}  // namespace
