// Layer II frames outside the allocation tables: the standard forbids
// them, so no table applies; they decode to silence of the right length,
// and the decoder's complaint reaches the host as a message, not on a
// stream of the host's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/zarnel.h"
#include "support/pcm_compare.h"
#include "support/stream_fixtures.h"

namespace {

std::vector<std::string> told;

int32_t record_message(const char* text, const char* caption, int32_t) {
  told.push_back(std::string(caption) + ": " + text);
  return 1;
}

TEST(Layer2, FramesWithoutAnAllocationTableDecodeToSilence) {
  struct Case {
    const char* name;
    int bitrate_index;
    int sampling_frequency;
    int mode;
    const char* message;
  };
  const Case cases[] = {
      {"stereo 32 kbit/s at 44.1 kHz (16 per channel)", 1, 0, 0, "ERREUR:  bit alloc info no gud "},
      {"joint stereo 80 kbit/s at 48 kHz (40 per channel)", 5, 1, 1, "ERREUR:  bit alloc info no gud "},
      {"mono 384 kbit/s at 32 kHz", 14, 2, 3, "ERREUR: bit alloc info not ok\n"},
  };
  // The hook hears every box; the environment's choice would pass it by.
  const char* chosen = std::getenv("ZARNEL_MESSAGES");
  const bool had_choice = chosen != nullptr;
  const std::string kept_choice = had_choice ? chosen : "";
  unsetenv("ZARNEL_MESSAGES");
  zarnel_set_message_hook(record_message);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::FrameSpec shape;
    shape.layer = decoder::kLayerIICode;
    shape.bitrate_index = c.bitrate_index;
    shape.sampling_frequency = c.sampling_frequency;
    shape.mode = c.mode;
    std::vector<uint8_t> bytes = fixtures::silent_stream(shape, 3);
    std::fill(bytes.begin() + 4, bytes.begin() + fixtures::frame_length(shape), uint8_t{0xFF});  // loud codes
    fixtures::TempFile file(bytes);
    told.clear();
    testing::internal::CaptureStderr();
    std::vector<int16_t> pcm = fixtures::decode_offline(file.path());
    const std::string written = testing::internal::GetCapturedStderr();
    const size_t channels = c.mode == 3 ? 1 : 2;
    EXPECT_EQ(pcm.size(), 3 * 1152 * channels);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; }));
    // Every frame has the complaint; the host hears it once.
    EXPECT_EQ(told, std::vector<std::string>{c.message});
    EXPECT_EQ(written, "") << "the library wrote to the host's standard error";
  }
  zarnel_set_message_hook(nullptr);
  if (had_choice) setenv("ZARNEL_MESSAGES", kept_choice.c_str(), 1);
}

}  // namespace
