// Stream information read through the control from the real engine's
// information string, for streams made in the test.
#include <gtest/gtest.h>

#include "control/control_host.h"
#include "support/stream_fixtures.h"

namespace {

using control_test::Host;
using fixtures::FrameSpec;
using fixtures::TempFile;
using pemrax::Variant;

FrameSpec with_mode(int mode) {
  FrameSpec shape;
  shape.mode = mode;
  return shape;
}

TEST(StreamInformation, FieldsOfEachKindOfStream) {
  FrameSpec lsf_layer2;  // MPEG-2 Layer II, 24 kHz, 64 kbit/s
  lsf_layer2.id = 0, lsf_layer2.layer = decoder::kLayerIICode, lsf_layer2.bitrate_index = 8,
  lsf_layer2.sampling_frequency = 1;
  FrameSpec mono_32k;
  mono_32k.mode = 3, mono_32k.sampling_frequency = 2, mono_32k.bitrate_index = 5;  // 64 kbit/s
  struct Case {
    const char* name;
    FrameSpec shape;
    bool stereo;
    int32_t frequency;
    int16_t mpeg, layer, bitrate;
  };
  const Case cases[] = {
      {"stereo", with_mode(0), true, 44100, 1, 3, 128},
      {"joint stereo", with_mode(1), true, 44100, 1, 3, 128},
      {"dual channel", with_mode(2), true, 44100, 1, 3, 128},
      {"mono", mono_32k, false, 32000, 1, 3, 64},
      {"MPEG-2 Layer II", lsf_layer2, true, 24000, 2, 2, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(fixtures::silent_stream(c.shape, 20));
    Host host;
    host.load(file.path());
    EXPECT_EQ(host.get("Stereo"), Variant::boolean(c.stereo));
    EXPECT_EQ(host.get("Frequency"), Variant::int32(c.frequency));
    EXPECT_EQ(host.get("MPEGtype"), Variant::int16(c.mpeg));
    EXPECT_EQ(host.get("LayerType"), Variant::int16(c.layer));
    EXPECT_EQ(host.get("Bitrate"), Variant::int16(c.bitrate));
    host.get("CloseMp3File");
  }
}

// The length is the stream's frames x 1152 samples; the duration is
// length / rate rounded to the nearest, halves to even, plus 1.
TEST(StreamInformation, LengthAndTotalSeconds) {
  FrameSpec at_32k;  // 128 kbit/s at 32 kHz: 576-byte frames
  at_32k.sampling_frequency = 2;
  struct Case {
    FrameSpec shape;
    int frames;
    int32_t length;
    int16_t total_seconds;
  };
  const Case cases[] = {
      {FrameSpec{}, 7195, 8288640, 189},  // 187.95 s: 188 + 1
      {at_32k, 125, 144000, 5},           // 4.5 s: 4 + 1
      {at_32k, 375, 432000, 15},          // 13.5 s: 14 + 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TempFile file(fixtures::silent_stream(c.shape, c.frames));
    Host host;
    host.load(file.path());
    EXPECT_EQ(host.get("Length"), Variant::int32(c.length));
    EXPECT_EQ(host.get("TotalSeconds"), Variant::int16(c.total_seconds));
    host.get("CloseMp3File");
    EXPECT_EQ(host.get("TotalSeconds"), Variant::int16(c.total_seconds)) << "the closed file stays described";
  }
  Host host;
  EXPECT_EQ(host.get("CurrentMinutes"), Variant::int16(0));
  EXPECT_EQ(host.get("CurrentSeconds"), Variant::int16(0));
  EXPECT_EQ(host.get("CurrentSamples"), Variant::int32(0));
}

}  // namespace
