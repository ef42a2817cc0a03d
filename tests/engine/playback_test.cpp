// Whole playbacks through the engine's exports: what the device plays,
// the transport's results and status words, the device format, winding.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decoder/sample_trim.h"
#include "engine/engine_state.h"
#include "engine/zarnel.h"
#include "support/encoded_material.h"
#include "support/pcm_compare.h"
#include "support/playback_support.h"
#include "support/stream_fixtures.h"

namespace {

using engine::engine_state;
using fixtures::file_bytes;
using fixtures::FrameSpec;
using playback_support::position_samples;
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
  std::lock_guard lock(engine_state.transport.mutex);
  return engine_state.playback.wave_out ? engine_state.playback.wave_out->format() : platform::WaveFormat{};
}

TEST_F(Playback, DevicePlaysExactlyTheDecodedStream) {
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
    const std::vector<uint8_t>& once = decoded;
    std::vector<uint8_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    std::vector<uint8_t> captured = file_bytes(capture_path());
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
    ASSERT_TRUE(
        wait_until([] { return engine_state.playback.bytes_written.load() >= engine::kPcmPipeBytes; }));
    if (paused) {
      EXPECT_EQ(playmp3(0), 1);
    }
    EXPECT_EQ(stopmp3(0), 0);
    EXPECT_EQ(status(), "STOP");
    EXPECT_FALSE(engine_state.playback.wave_out) << "the device is released";
  }
}

// A stop that meets another under way (a second host thread's, or the
// end of the stream's) waits for it and returns its outcome: the call
// comes back only once the playback has stopped, and says so (0).
TEST_F(Playback, StopThatMeetsAnotherWaitsForItsEnd) {
  use_null_device();
  const std::string kStopping(10, ' ');  // statusmp3 writes nothing during a stop
  {
    SCOPED_TRACE("two host threads stop one playback at once");
    fixtures::TempFile file(fixtures::silent_stream(low_rate_mono(), 2000));
    ASSERT_NE(openmp3(file.path().c_str()), 0);
    for (int round = 0; round < 10; ++round) {
      ASSERT_NE(playmp3(0), 0);
      std::atomic<bool> go{false};
      auto stop = [&go] {
        while (!go.load()) std::this_thread::yield();
        const int32_t result = stopmp3(0);
        return std::pair(result, status());
      };
      auto first = std::async(std::launch::async, stop);
      auto second = std::async(std::launch::async, stop);
      go.store(true);
      for (auto* call : {&first, &second}) {
        const auto [result, status_after] = call->get();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(status_after, "STOP") << "stopmp3 returned before the playback had stopped";
      }
    }
    closemp3(0);
  }
  {
    SCOPED_TRACE("a stopmp3 during the stop at the end of the stream");
    setenv("ZARNEL_AUDIO_SPEED", "0", 1);
    fixtures::TempFile file(fixtures::silent_stream(low_rate_mono(), 20));
    ASSERT_NE(openmp3(file.path().c_str()), 0);
    for (int round = 0; round < 10; ++round) {
      ASSERT_NE(playmp3(0), 0);
      std::string now;
      while ((now = status()) == "PLAY") std::this_thread::yield();
      if (now == kStopping) {
        EXPECT_EQ(stopmp3(0), 0);
        EXPECT_EQ(status(), "STOP") << "stopmp3 returned before the end of the stream's stop";
      }
      ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
    }
    closemp3(0);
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
  std::vector<uint8_t> joined = file_bytes(first);
  fixtures::append(joined, file_bytes(second));
  fixtures::TempFile file(joined);
  use_capture();
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  play_to_end();

  const std::vector<int16_t> pcm = fixtures::read_pcm(capture_path());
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
    int expected_frame;   // where the playback starts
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
    std::vector<uint8_t> stream =
        c.tagged ? fixtures::id3v2_tag_with_false_sync(300) : std::vector<uint8_t>{};
    fixtures::append(stream, fixtures::silent_stream(low_rate_mono(), c.frames));
    fixtures::TempFile file(stream);
    ASSERT_NE(openmp3(file.path().c_str()), 0);
    (c.forward ? forwardmp3 : reversemp3)(0);
    play_to_end();
    EXPECT_EQ(engine_state.transport.position_offset(), c.expected_frame * 576);
    int played_frames = c.forward && c.frames < 30 ? 0 : c.frames - c.expected_frame;
    EXPECT_EQ(file_bytes(capture_path()).size(), static_cast<size_t>(played_frames * kLowRateFrameBytes));
    closemp3(0);
  }
}

// A paused decode thread serves the winds, twice as long as while playing.
TEST_F(Playback, WindsWhilePausedMidStream) {
  use_null_device();
  fixtures::TempFile file(fixtures::silent_stream(low_rate_mono(), 2000));
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  ASSERT_NE(playmp3(0), 0);
  ASSERT_EQ(playmp3(0), 1);
  // Winds count from the place being heard, which the decoder runs ahead of.
  int heard_at = static_cast<int>(position_samples() / 576);
  const std::pair<int32_t (*)(int32_t), int> winds[] = {
      {forwardmp3, heard_at + 60}, {forwardmp3, heard_at + 120}, {reversemp3, heard_at}};
  for (const auto& [wind, expected_frame] : winds) {
    wind(0);
    ASSERT_TRUE(wait_until([] {
      return !engine_state.transport.forward_requested() && !engine_state.transport.reverse_requested();
    }));
    EXPECT_EQ(engine_state.playback.frame_index.load(), expected_frame);
    EXPECT_EQ(engine_state.transport.position_offset(), expected_frame * 576);
    EXPECT_EQ(position_samples(), expected_frame * 576) << "the paused device counts nothing";
    EXPECT_EQ(status(), "PAUSE");
  }
  EXPECT_EQ(stopmp3(0), 0);
}

// Where the captured sound goes on after each move: the capture is the
// stream decoded from frame 0, then from each frame a move landed on.
// Returns, per move, the sample frame of the capture where the new place
// begins (empty when the capture is not made that way).
std::vector<long> junctions(const std::vector<int16_t>& capture, const std::vector<int16_t>& decode,
                            int channels, int samples_per_frame, const std::vector<long>& landed_frames,
                            long lead = 0) {
  const long captured = static_cast<long>(capture.size()) / channels;
  const long decoded = static_cast<long>(decode.size()) / channels;
  auto same = [&](long at_capture, long at_decode, long count) {
    return at_capture + count <= captured && at_decode + count <= decoded &&
           std::equal(capture.begin() + at_capture * channels,
                      capture.begin() + (at_capture + count) * channels,
                      decode.begin() + at_decode * channels);
  };
  std::vector<long> found;
  long at_capture = 0, at_decode = 0;
  for (long landed : landed_frames) {
    long run = 0;
    while (same(at_capture + run, at_decode + run, 1)) ++run;
    // The new place starts where the old one stops matching, or a little
    // before, where the old and the new place happen to agree.
    const long next_decode = std::max(0L, landed * samples_per_frame - lead);
    long junction = -1;
    for (long j = at_capture + run; j >= std::max(at_capture, at_capture + run - samples_per_frame); --j) {
      if (same(j, next_decode, std::min<long>(576, decoded - next_decode))) {
        junction = j;
        break;
      }
    }
    if (junction < 0) return {};
    found.push_back(junction);
    at_capture = junction;
    at_decode = next_decode;
  }
  // The last place plays to the end of the stream, and that is the end.
  const long rest = decoded - at_decode;
  if (!same(at_capture, at_decode, rest) || at_capture + rest != captured) return {};
  return found;
}

// With the whole stream in the pipe the decode thread waits at the end of
// the file for the device; winds there count from the place being heard.
// Paused, the position says where they land; playing, the capture does.
TEST_F(Playback, WindsAtTheEndOfAFile) {
  struct Case {
    const char* name;
    bool paused;
    int wind;  // frames from the place heard: forward when positive
    int rate = 22050;
    std::vector<std::string> encoder = fixtures::lame({"-b", "32", "-m", "m"});
    int samples_per_frame = 576;
  };
  const Case cases[] = {
      {"reverse while playing: 60", false, -60},
      {"reverse while paused: 120", true, -120},
      {"forward while paused: 60", true, 60},
      {"forward while playing past the end: 30", false, 30},
      {"Layer II reverse while paused: 120", true, -120, 16000, fixtures::twolame({"-b", "32", "-m", "m"}),
       1152},
  };
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  use_capture();
  setenv("ZARNEL_AUDIO_SPEED", "2", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(capture_path().c_str());
    // Under four seconds of one channel: the whole stream fits in the pipe.
    const std::string stream = material.encode(std::string(c.name) + ".mp3", c.rate, 1, c.encoder);
    ASSERT_FALSE(stream.empty());
    const std::vector<int16_t> decode = fixtures::decode_offline(stream);
    const long spf = c.samples_per_frame;
    const long frames = static_cast<long>(decode.size()) / spf;
    ASSERT_NE(openmp3(stream.c_str()), 0);
    ASSERT_EQ(playmp3(0), 1);
    // The whole stream decoded, and well into it heard.
    ASSERT_TRUE(wait_until([&] {
      return engine_state.playback.frame_index.load() == frames && position_samples() >= frames / 3 * spf;
    }));
    if (c.paused) {
      ASSERT_EQ(playmp3(0), 1);
    }
    const long heard_before = position_samples() / spf;
    (c.wind > 0 ? forwardmp3 : reversemp3)(0);
    ASSERT_TRUE(wait_until([] {
      return !engine_state.transport.forward_requested() && !engine_state.transport.reverse_requested();
    }));
    const long landed = engine_state.transport.position_offset() / spf;
    EXPECT_EQ(engine_state.transport.position_offset() % spf, 0);
    if (c.paused) {
      EXPECT_EQ(landed, std::clamp(heard_before + c.wind, 0L, frames));
      EXPECT_EQ(position_samples(), landed * spf) << "the paused device counts nothing";
      EXPECT_EQ(status(), "PAUSE");
      ASSERT_EQ(playmp3(0), 0);
    }
    ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
    const std::vector<long> at =
        junctions(fixtures::read_pcm(capture_path()), decode, 1, static_cast<int>(spf), {landed});
    ASSERT_EQ(at.size(), 1u) << "the capture is not the stream decoded from the frame landed on";
    if (!c.paused) {
      EXPECT_EQ(landed, std::clamp(at[0] / spf + c.wind, 0L, frames));
    }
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
  // The whole stream is in the pipe and the buffers; some has been heard.
  ASSERT_TRUE(wait_until([] { return engine_state.playback.frame_index.load() == kFrames; }));
  ASSERT_EQ(playmp3(0), 1);
  long heard = position_samples();
  reversemp3(0);
  ASSERT_TRUE(wait_until([] { return !engine_state.transport.reverse_requested(); }));
  // Paused: 120 frames back from the frame being heard.
  const long landed = std::max(0L, heard / 576 - 120);
  EXPECT_EQ(position_samples(), landed * 576);
  ASSERT_EQ(playmp3(0), 0);
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
  // What was heard before the wind, then the stream from where it landed.
  size_t after_wind = static_cast<size_t>((kFrames - landed) * kLowRateFrameBytes);
  EXPECT_EQ(file_bytes(capture_path()).size(), static_cast<size_t>(heard) * 2 + after_wind);
}

// Winds and seeks in every kind of stream land on their frame: while
// playing, 30 frames on from the frame being heard; while paused, 120
// back, with the position there at once; a seek, on the frame that holds
// its time. The sound then goes on with the stream decoded from that frame,
// nothing of the old place heard after it.
TEST_F(Playback, WindsAndSeeksLandOnTheirFrameInEveryKindOfStream) {
  struct Case {
    const char* name;
    int rate;
    std::vector<std::string> encoder;
    int samples_per_frame = 1152;
    // Samples of the first frames that are not played: the encoder's and
    // the decoder's delay, which LAME's tag names.
    long lead = 0;
  };
  const Case cases[] = {
      {"CBR", 44100, fixtures::lame({"-b", "128"})},
      {"VBR with a Xing frame",
       44100,
       {"lame", "--quiet", "-V", "2"},
       1152,
       576 + decoder::kLayer3DecoderDelay},
      {"VBR without a Xing frame", 44100, fixtures::lame({"-V", "4"})},
      {"MPEG-2 at 22.05 kHz", 22050, fixtures::lame({"-b", "48"}), 576},
  };
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  use_capture();
  setenv("ZARNEL_AUDIO_SPEED", "4", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(capture_path().c_str());
    // About 11 seconds: enough to wind forward and back and seek.
    const std::string stream =
        material.encode_repeated(std::string(c.name) + ".mp3", c.rate, 2, 3, c.encoder);
    ASSERT_FALSE(stream.empty());
    const std::vector<int16_t> decode = fixtures::decode_offline(stream);
    const long spf = c.samples_per_frame;
    // Frames count in the decoded stream, positions in the samples played.
    auto heard_frame = [spf, &c] { return (position_samples() + c.lead) / spf; };
    auto frame_at = [spf, &c](long position) { return (position + c.lead) / spf; };
    auto position_of = [spf, &c](long frame) { return std::max(0L, frame * spf - c.lead); };
    auto served = [] { return !engine_state.transport.move_requested(); };
    ASSERT_NE(openmp3(stream.c_str()), 0);
    ASSERT_EQ(playmp3(0), 1);

    std::vector<long> landed;
    ASSERT_TRUE(wait_until([&] { return heard_frame() >= 100; }));
    forwardmp3(0);
    ASSERT_TRUE(wait_until(served));
    landed.push_back(frame_at(engine_state.transport.position_offset()));

    ASSERT_TRUE(wait_until([&] { return heard_frame() >= landed.back() + 40; }));
    ASSERT_EQ(playmp3(0), 1);
    const long paused_at = heard_frame();
    reversemp3(0);
    ASSERT_TRUE(wait_until(served));
    landed.push_back(frame_at(engine_state.transport.position_offset()));
    EXPECT_EQ(landed.back(), paused_at - 120);
    EXPECT_EQ(position_samples(), position_of(landed.back())) << "the position jumps at once";
    EXPECT_EQ(status(), "PAUSE") << "the device stays paused";
    ASSERT_EQ(playmp3(0), 0);

    ASSERT_TRUE(wait_until([&] { return heard_frame() >= landed.back() + 20; }));
    ASSERT_EQ(zarnel_seek(5000), 1);
    ASSERT_TRUE(wait_until(served));
    landed.push_back(frame_at(5000L * c.rate / 1000));
    EXPECT_EQ(engine_state.transport.position_offset(), position_of(landed.back()));
    ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));

    const std::vector<int16_t> capture = fixtures::read_pcm(capture_path());
    const std::vector<long> at = junctions(capture, decode, 2, static_cast<int>(spf), landed, c.lead);
    ASSERT_EQ(at.size(), 3u) << "the capture is not the stream decoded from the frames landed on";
    // The forward wind counted from the frame heard when it was served.
    EXPECT_EQ(landed[0], frame_at(at[0]) + 30);
    closemp3(0);
  }
}

// Offline decodes have decoders of their own: two at once, and two during
// a playback, paused and playing, give what each gives alone and leave
// positiondecode's count alone, and the playback plays what it plays alone.
TEST_F(Playback, OfflineDecodesRunBesideEachOtherAndBesideAPlayback) {
  playback_support::EncodedStreams streams;
  const std::string played = streams.tone("played", 44100, 2, 20.0, "lame", "-t --quiet -b 128");
  const std::string lsf = streams.tone("mono_lsf", 22050, 1, 3.0, "lame", "-t --quiet -b 32");
  const std::string layer2 = streams.tone("layer2", 48000, 2, 3.0, "twolame", "--quiet -b 192");
  if (played.empty() || lsf.empty() || layer2.empty()) GTEST_SKIP() << "sox, lame or twolame missing";
  const std::vector<std::string> offline = {lsf, layer2};
  std::vector<std::vector<int16_t>> alone;
  for (const std::string& path : offline) alone.push_back(fixtures::decode_offline(path));
  const std::vector<int16_t> played_alone = fixtures::decode_offline(played);
  ASSERT_FALSE(alone[0].empty() || alone[1].empty() || played_alone.empty());

  std::vector<std::vector<int16_t>> beside(offline.size());
  std::vector<std::thread> decodes;
  const auto start_decodes = [&] {
    for (size_t i = 0; i < offline.size(); ++i)
      decodes.emplace_back([&, i] { beside[i] = fixtures::decode_offline(offline[i]); });
  };
  const auto check_decodes = [&](const char* when) {
    for (std::thread& decode : decodes) decode.join();
    decodes.clear();
    for (size_t i = 0; i < offline.size(); ++i) {
      EXPECT_TRUE(beside[i] == alone[i]) << offline[i] << " decoded differently " << when;
      beside[i].clear();
    }
  };
  const int32_t frames_decoded = engine_state.decoded_frames.load();
  for (int round = 0; round < 3; ++round) {
    start_decodes();
    check_decodes("beside another decode");
  }
  EXPECT_EQ(engine_state.decoded_frames.load(), frames_decoded)
      << "offline decoding moved positiondecode's count";

  use_capture();
  ASSERT_NE(openmp3(played.c_str()), 0);
  ASSERT_EQ(playmp3(0), 1);
  ASSERT_EQ(playmp3(0), 1) << "the playback did not pause";
  ASSERT_EQ(status(), "PAUSE");
  start_decodes();
  check_decodes("during a paused playback");
  start_decodes();
  ASSERT_EQ(playmp3(0), 0) << "the playback did not resume";
  check_decodes("during a playback");
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; })) << "the playback never ended";
  EXPECT_TRUE(fixtures::read_pcm(capture_path()) == played_alone)
      << "the playback played differently beside the offline decodes";
  closemp3(0);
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
