// Whole playbacks through the engine's exports: what the device plays,
// the transport's results and status words, the device format, winding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/engine_state.h"
#include "engine/playback_support.h"
#include "engine/zarnel.h"
#include "support/stream_fixtures.h"

namespace {

using engine::engine_state;
using fixtures::FrameSpec;
using playback_support::padded_to_buffers;
using playback_support::position_samples;
using playback_support::read_bytes;
using playback_support::status;
using playback_support::wait_until;

class Playback : public playback_support::PlaybackTest {};

// 22.05 kHz mono at 64 kbit/s: 208-byte frames of 576 samples, so that a
// whole stream of a few hundred frames fits in the pipe.
FrameSpec low_rate_mono() {
  FrameSpec shape;
  shape.id = 0, shape.bitrate_index = 8, shape.mode = 3;
  return shape;
}
constexpr int kLowRateFrameBytes = 576 * 2;

platform::WaveFormat device_format() {
  std::lock_guard lock(engine_state.playback.transport_mutex);
  return engine_state.playback.wave_out ? engine_state.playback.wave_out->format()
                                        : platform::WaveFormat{};
}

TEST_F(Playback, DevicePlaysExactlyTheDecodedStreamThenSilence) {
  struct Case {
    const char* name;
    int rate, channels;
    const char* encoder;
    const char* options;
  };
  const Case cases[] = {
      {"stereo", 44100, 2, "lame", "-t --quiet -b 128"},
      {"mono_lsf", 22050, 1, "lame", "-t --quiet -b 32"},
      {"layer2", 48000, 2, "twolame", "--quiet -b 192"},
  };
  playback_support::EncodedStreams streams;
  use_capture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = streams.tone(c.name, c.rate, c.channels, 1.5, c.encoder, c.options);
    if (path.empty()) GTEST_SKIP() << "sox, lame or twolame missing";
    std::vector<uint8_t> decoded = streams.decoded(path);
    ASSERT_FALSE(decoded.empty()) << "zarnel-play --decode failed";
    std::remove(capture_path().c_str());
    ASSERT_NE(openmp3(path.c_str()), 0);
    // The end of the stream stops the playback, keeps the file loaded, and
    // the next playback starts again from the beginning.
    play_to_end();
    play_to_end();
    std::vector<uint8_t> once = padded_to_buffers(decoded);
    std::vector<uint8_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    std::vector<uint8_t> captured = read_bytes(capture_path());
    ASSERT_EQ(captured.size(), twice.size());
    EXPECT_TRUE(captured == twice) << "the played bytes differ from the decoded stream";
    EXPECT_EQ(engine_state.playback.free_buffers.load(), 32);
    closemp3(0);
  }
}

TEST_F(Playback, TransportResultsAndStatusWords) {
  use_null_device();
  fixtures::TempFile file(fixtures::silent_stream(FrameSpec{}, 1000));
  EXPECT_EQ(playmp3(0), 1) << "no file: the box's OK";
  EXPECT_EQ(status(), "UNLOAD");
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  EXPECT_EQ(stopmp3(0), 0) << "nothing plays";
  EXPECT_EQ(status(), "STOP");
  EXPECT_NE(playmp3(0), 0);
  EXPECT_EQ(status(), "PLAY");
  EXPECT_EQ(playmp3(0), 1);
  EXPECT_EQ(status(), "PAUSE");
  EXPECT_EQ(playmp3(0), 0);
  EXPECT_EQ(status(), "PLAY");
  EXPECT_EQ(stopmp3(0), 0);
  EXPECT_EQ(status(), "STOP");
  EXPECT_EQ(position_samples(), 0);
  EXPECT_EQ(engine_state.playback.free_buffers.load(), 32);
  closemp3(0);
  EXPECT_EQ(status(), "UNLOAD");
}

TEST_F(Playback, StopCompletesWhenTheDecoderWaitsOnAFullPipe) {
  use_null_device();
  // Far more PCM than the pipe and the buffers hold.
  fixtures::TempFile file(fixtures::silent_stream(FrameSpec{}, 2000));
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  for (bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "playing");
    ASSERT_NE(playmp3(0), 0);
    // The decoder fills the pipe and the buffers and then waits on the pipe;
    // a paused device then never makes room.
    ASSERT_TRUE(wait_until([] {
      return engine_state.playback.bytes_written.load() >= engine::kPcmPipeBytes;
    }));
    if (paused) {
      EXPECT_EQ(playmp3(0), 1);
    }
    EXPECT_EQ(stopmp3(0), 0);
    EXPECT_EQ(status(), "STOP");
    EXPECT_FALSE(engine_state.playback.wave_out) << "the device is released";
  }
}

TEST_F(Playback, DeviceOpensInTheStreamsFormat) {
  struct Case {
    FrameSpec shape;
    uint32_t rate;
    uint16_t channels;
  };
  const Case cases[] = {{FrameSpec{}, 44100, 2}, {low_rate_mono(), 22050, 1}};
  use_null_device();
  for (const Case& c : cases) {
    fixtures::TempFile file(fixtures::silent_stream(c.shape, 1000));
    ASSERT_NE(openmp3(file.path().c_str()), 0);
    ASSERT_NE(playmp3(0), 0);
    platform::WaveFormat format = device_format();
    EXPECT_EQ(format.samples_per_sec, c.rate);
    EXPECT_EQ(format.channels, c.channels);
    EXPECT_EQ(format.block_align, c.channels * 2);
    EXPECT_EQ(format.avg_bytes_per_sec, c.rate * c.channels * 2);
    EXPECT_EQ(stopmp3(0), 0);
    closemp3(0);
  }
}

// Joined files whose second part has another rate and channel count play
// the second part at its own speed, in both channels of the device the
// first part opened.
TEST_F(Playback, JoinedFilesOfAnotherFormatPlayAtTheirOwnSpeed) {
  playback_support::EncodedStreams streams;
  const std::string first = streams.tone("first", 44100, 2, 1.0, "lame", "-t --quiet -b 128");
  const std::string second = streams.tone("second", 22050, 1, 1.0, "lame", "-t --quiet -b 32");
  if (first.empty() || second.empty()) GTEST_SKIP() << "sox or lame missing";
  std::vector<uint8_t> joined = read_bytes(first);
  fixtures::append(joined, read_bytes(second));
  fixtures::TempFile file(joined);
  use_capture();
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  play_to_end();

  const std::vector<uint8_t> bytes = read_bytes(capture_path());
  std::vector<int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  const size_t frames = pcm.size() / 2;
  // Two seconds at 44.1 kHz, the encoders' padding and the last buffer's.
  EXPECT_GE(frames, 2 * 44100u);
  EXPECT_LE(frames, 2 * 44100u + 44100u / 4);
  // Half a second inside the mono part (sox gives a one-channel file the
  // last of the two tones): both channels alike, 660 Hz.
  const size_t from = 44100 + 44100 / 4, to = from + 44100 / 2;
  ASSERT_LT(to, frames);
  int crossings = 0;
  size_t unlike = 0;
  for (size_t i = from; i < to; ++i) {
    if (pcm[2 * i] != pcm[2 * i + 1]) ++unlike;
    if ((pcm[2 * i] < 0) != (pcm[2 * i + 2] < 0)) ++crossings;
  }
  EXPECT_EQ(unlike, 0u) << "frames whose channels differ";
  EXPECT_NEAR(crossings, 660, 20) << "a 660 Hz tone over half a second";
  closemp3(0);
}

// Requests made while stopped are served on the first frame of the next
// playback, which is not paused: 30 frames forward, 60 back.
TEST_F(Playback, WindsAtTheStartOfAPlayback) {
  struct Case {
    const char* name;
    int frames;
    bool forward;
    int expected_frame;  // where the playback starts
    bool tagged = false;  // behind an ID3v2 tag holding a false frame sync
  };
  const Case cases[] = {
      {"forward", 200, true, 30},
      {"reverse stays on the first frame", 200, false, 0},
      {"reverse does not step into a leading tag", 200, false, 0, true},
      {"forward past the end ends the playback", 20, true, 20},
  };
  use_capture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(capture_path().c_str());
    std::vector<uint8_t> stream = c.tagged ? fixtures::id3v2_tag_with_false_sync(300)
                                           : std::vector<uint8_t>{};
    fixtures::append(stream, fixtures::silent_stream(low_rate_mono(), c.frames));
    fixtures::TempFile file(stream);
    ASSERT_NE(openmp3(file.path().c_str()), 0);
    (c.forward ? forwardmp3 : reversemp3)(0);
    play_to_end();
    EXPECT_EQ(engine_state.position_offset.load(), c.expected_frame * 576);
    int played_frames = c.forward && c.frames < 30 ? 0 : c.frames - c.expected_frame;
    EXPECT_EQ(read_bytes(capture_path()).size(),
              padded_to_buffers(std::vector<uint8_t>(played_frames * kLowRateFrameBytes)).size());
    closemp3(0);
  }
}

// A paused decode thread waits at a frame boundary and serves the winds
// there, twice as long as while playing.
TEST_F(Playback, WindsWhilePausedMidStream) {
  use_null_device();
  fixtures::TempFile file(fixtures::silent_stream(low_rate_mono(), 2000));
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  ASSERT_NE(playmp3(0), 0);
  ASSERT_EQ(playmp3(0), 1);
  ASSERT_TRUE(wait_until([] { return engine_state.playback.decoder_parked.load() == 1; }));
  // Winds count from the place being heard, which the decoder runs ahead of.
  int heard_at = static_cast<int>(position_samples() / 576);
  const std::pair<int32_t (*)(int32_t), int> winds[] = {
      {forwardmp3, heard_at + 60}, {forwardmp3, heard_at + 120}, {reversemp3, heard_at}};
  for (const auto& [wind, expected_frame] : winds) {
    wind(0);
    ASSERT_TRUE(wait_until([] {
      return engine_state.forward_request.load() == 0 && engine_state.reverse_request.load() == 0;
    }));
    EXPECT_EQ(engine_state.playback.frame_index.load(), expected_frame);
    EXPECT_EQ(engine_state.position_offset.load(), expected_frame * 576);
    EXPECT_EQ(position_samples(), expected_frame * 576) << "the paused device counts nothing";
    EXPECT_EQ(status(), "PAUSE");
  }
  EXPECT_EQ(stopmp3(0), 0);
}

// With the whole stream in the pipe the decode thread waits at the end of
// the file for the device; winds there count from the place being heard.
TEST_F(Playback, WindsAtTheEndOfAFile) {
  struct Case {
    const char* name;
    int frames;
    bool paused;
    int wind;  // frames from the place heard: forward when positive
    FrameSpec shape = low_rate_mono();
    int samples_per_frame = 576;
  };
  // 16 kHz mono Layer II at 32 kbit/s: 288-byte frames of 1152 samples.
  FrameSpec layer2;
  layer2.id = 0, layer2.layer = 2, layer2.bitrate_index = 4, layer2.sampling_frequency = 2;
  layer2.mode = 3;
  const Case cases[] = {
      {"reverse while playing: 60", 600, false, -60},
      {"reverse while paused: 120", 600, true, -120},
      {"forward while paused: 60", 600, true, 60},
      {"forward while playing: 30", 600, false, 30},
      {"Layer II reverse while paused: 120", 400, true, -120, layer2, 1152},
  };
  use_null_device();
  setenv("ZARNEL_AUDIO_SPEED", "8", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempFile file(fixtures::silent_stream(c.shape, c.frames));
    ASSERT_NE(openmp3(file.path().c_str()), 0);
    ASSERT_NE(playmp3(0), 0);
    // The whole stream decoded, and well into it heard.
    ASSERT_TRUE(wait_until([&] {
      return engine_state.playback.frame_index.load() == c.frames &&
             position_samples() >= 200L * c.samples_per_frame;
    }));
    if (c.paused) {
      ASSERT_EQ(playmp3(0), 1);
    }
    const long heard_before = position_samples() / c.samples_per_frame;
    (c.wind > 0 ? forwardmp3 : reversemp3)(0);
    ASSERT_TRUE(wait_until([] {
      return engine_state.forward_request.load() == 0 && engine_state.reverse_request.load() == 0;
    }));
    const long landed = engine_state.position_offset.load() / c.samples_per_frame;
    EXPECT_EQ(engine_state.position_offset.load() % c.samples_per_frame, 0);
    if (c.paused) {
      EXPECT_EQ(landed, std::max(0L, heard_before + c.wind));
      EXPECT_EQ(position_samples(), landed * c.samples_per_frame) << "the paused device counts nothing";
      EXPECT_EQ(status(), "PAUSE");
    } else {
      // The device plays on (at eight times real time) between reading
      // the position and the wind, more so on a loaded machine.
      EXPECT_GE(landed, heard_before + c.wind);
      EXPECT_LE(landed, heard_before + c.wind + 200);
    }
    EXPECT_EQ(stopmp3(0), 0);
    closemp3(0);
  }
}

// After a wind the device plays the new place at once: what the pipe still
// held of the old place is not heard, and the position is the heard one.
TEST_F(Playback, WindDiscardsThePcmOfTheOldPlace) {
  use_capture();
  setenv("ZARNEL_AUDIO_SPEED", "4", 1);
  constexpr int kFrames = 300;
  fixtures::TempFile file(fixtures::silent_stream(low_rate_mono(), kFrames));
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  ASSERT_NE(playmp3(0), 0);
  // The whole stream is in the pipe and the buffers; little has been heard.
  ASSERT_TRUE(wait_until([] { return engine_state.playback.frame_index.load() == kFrames; }));
  ASSERT_EQ(playmp3(0), 1);
  long heard = position_samples();
  ASSERT_LT(heard, (kFrames - 120) * 576) << "the device ran too far ahead for this test";
  reversemp3(0);
  ASSERT_TRUE(wait_until([] { return engine_state.reverse_request.load() == 0; }));
  // Paused: 120 frames back from the frame being heard.
  const long landed = std::max(0L, heard / 576 - 120);
  EXPECT_EQ(position_samples(), landed * 576);
  ASSERT_EQ(playmp3(0), 0);
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
  // What was heard before the wind, then the stream from where it landed.
  size_t after_wind = padded_to_buffers(std::vector<uint8_t>((kFrames - landed) * kLowRateFrameBytes)).size();
  EXPECT_EQ(read_bytes(capture_path()).size(), static_cast<size_t>(heard) * 2 + after_wind);
}

// A host that exits in the middle of a playback ends cleanly.
TEST(PlaybackExit, ExitWhilePlayingOrPausedIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fixtures::TempFile file(fixtures::silent_stream(FrameSpec{}, 2000));
  for (bool pause : {false, true}) {
    EXPECT_EXIT(
        {
          setenv("ZARNEL_AUDIO", "null", 1);
          setenv("ZARNEL_AUDIO_SPEED", "1", 1);
          initmp3(0);
          if (openmp3(file.path().c_str()) == 0 || playmp3(0) == 0) std::exit(2);
          wait_until([] { return engine_state.playback.bytes_written.load() > 100000; });
          if (pause) playmp3(0);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
