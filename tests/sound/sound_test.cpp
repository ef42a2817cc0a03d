// What the listener hears: playbacks through the sound-server backend (and
// through SDL, the fallback) into a private PulseAudio or PipeWire server, recorded
// from the sink's monitor and read back against the offline decode of the
// same stream, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "engine/engine_state.h"
#include "engine/zarnel.h"
#include "sound/recording.h"
#include "support/build_tree.h"
#include "support/encoded_material.h"
#include "support/pcm_compare.h"
#include "support/playback_support.h"

namespace {

using engine::engine_state;
using playback_support::position_samples;
using playback_support::status;
using playback_support::wait_until;
using sound::Clock;
using namespace std::chrono_literals;

// Silence long enough that everything the device held has sounded: more
// than the two requests of up to 50 ms that SDL keeps, and more than a
// pause or stop takes to reach the sink (the server holds 400 ms, but a
// cork or flush takes it back).
constexpr int kSettledMilliseconds = 250;
// How far the position may stand from what has been heard.
constexpr double kPositionToleranceMs = 50.0;

enum class Action { WholeTrack, Pause, Forward, Reverse, Seek, StopAndReplay };

struct Case {
  const char* name;
  int rate;
  int channels;
  std::vector<std::string> encoder;
  int samples_per_frame;
  Action action = Action::WholeTrack;
  int left = -1, right = -1;  // setvolumemp3 levels; -1: none set
  const char* audio = "";     // ZARNEL_AUDIO: the default choice, the sound server here
};

const Case kCases[] = {
    {"Stereo", 44100, 2, fixtures::lame({"-b", "128"}), 1152},
    {"Mono", 44100, 1, fixtures::lame({"-b", "64", "-m", "m"}), 1152},
    {"Mpeg2At22050", 22050, 2, fixtures::lame({"-b", "64"}), 576},
    {"LayerTwoAt48000", 48000, 2, fixtures::twolame({"-b", "192"}), 1152},
    {"FullVolumeIsExact", 44100, 2, fixtures::lame({"-b", "128"}), 1152, Action::WholeTrack, 255, 255},
    {"SetVolumeAttenuates", 44100, 2, fixtures::lame({"-b", "128"}), 1152, Action::WholeTrack, 100, 100},
    {"BalanceChangesOneChannel", 44100, 2, fixtures::lame({"-b", "128"}), 1152, Action::WholeTrack, 255, 128},
    {"PauseAndResume", 44100, 2, fixtures::lame({"-b", "128"}), 1152, Action::Pause},
    {"Forward", 44100, 2, fixtures::lame({"-b", "128"}), 1152, Action::Forward},
    {"Reverse", 22050, 1, fixtures::lame({"-b", "32", "-m", "m"}), 576, Action::Reverse},
    {"Seek", 48000, 2, fixtures::twolame({"-b", "192"}), 1152, Action::Seek},
    {"StopAndReplay", 44100, 2, fixtures::lame({"-b", "128"}), 1152, Action::StopAndReplay},
    // The fallback where no sound server answers.
    {"StereoThroughSdl", 44100, 2, fixtures::lame({"-b", "128"}), 1152, Action::WholeTrack, -1, -1, "sdl"},
    {"PauseThroughSdl", 44100, 2, fixtures::lame({"-b", "128"}), 1152, Action::Pause, -1, -1, "sdl"},
};

// The device's volume: a level scales its channel by level × 256 / 0xFFFF,
// truncated toward zero; the loudest level, 255, leaves it as it is.
std::vector<int16_t> at_volume(std::vector<int16_t> pcm, int channels, int left, int right) {
  const int levels[2] = {(left & 255) * 256, (right & 255) * 256};
  for (size_t i = 0; i < pcm.size(); ++i) {
    const int level = levels[channels == 2 ? i % 2 : 0];
    if (level < 0xFF00) pcm[i] = static_cast<int16_t>(pcm[i] * level / 0xFFFF);
  }
  return pcm;
}

// Failures name the case rather than dump its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A position and when it was read.
struct PositionReading {
  Clock::time_point at;
  long samples;
};

// The reading furthest from what had been heard when it was taken, in
// milliseconds (positive: ahead of the sound), and how many readings fell
// within the stream; the stream's first frame lies at recording frame
// `start`.
std::pair<double, int> worst_position_error(const std::vector<PositionReading>& readings,
                                            const sound::Recording& recording, int64_t start, int64_t length,
                                            int rate) {
  double worst = 0.0;
  int compared = 0;
  for (const PositionReading& reading : readings) {
    const double played = recording.frames_played_by(reading.at) - double(start);
    if (reading.samples <= 0 || played <= 0 || played >= double(length)) continue;
    const double error = (double(reading.samples) - played) * 1000.0 / rate;
    if (std::abs(error) > std::abs(worst)) worst = error;
    ++compared;
  }
  return {worst, compared};
}

class SoundPath : public playback_support::PlaybackTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    setenv("ZARNEL_AUDIO", GetParam().audio, 1);
  }

  // Waits for the end of the playback, reading the position meanwhile.
  void play_out(std::vector<PositionReading>& readings) {
    ASSERT_TRUE(wait_until(
        [&readings] {
          const Clock::time_point before = Clock::now();
          const long samples = position_samples();
          const Clock::time_point after = Clock::now();
          // A read that took long (this thread was not running) says
          // little of when its answer was true.
          if (after - before < 2ms) readings.push_back({before + (after - before) / 2, samples});
          return status() == "STOP";
        },
        60s))
        << "the playback never ended";
  }

  // Waits until `frames` frames of the stream have been heard, by the
  // position.
  void heard_at_least(long frames) {
    ASSERT_TRUE(wait_until([frames] { return position_samples() >= frames; })) << "the playback stalled";
  }
};

TEST_P(SoundPath, TheListenerHearsTheDecodedStream) {
  const Case& c = GetParam();
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  // About four seconds of music; eight where a wind wants room.
  const bool winds = c.action == Action::Forward || c.action == Action::Reverse || c.action == Action::Seek;
  const std::string stream =
      material.encode_repeated("stream.mp3", c.rate, c.channels, winds ? 2 : 1, c.encoder);
  ASSERT_FALSE(stream.empty());
  const std::vector<int16_t> decode = fixtures::decode_offline(stream);
  ASSERT_FALSE(decode.empty());
  const int64_t length = static_cast<int64_t>(decode.size()) / c.channels;
  const long spf = c.samples_per_frame;

  ASSERT_TRUE(sound::select_sink(c.rate, c.channels)) << "the server refused a null sink";
  sound::Recording recording(c.rate, c.channels);
  ASSERT_TRUE(recording.wait_running()) << "parec records nothing";
  if (c.left >= 0) {
    ASSERT_EQ(setvolumemp3(c.left, c.right), 0);
  }
  ASSERT_NE(openmp3(stream.c_str()), 0);
  ASSERT_EQ(playmp3(0), 1) << "the device did not open";

  std::vector<PositionReading> readings;
  long paused_position = -1;
  long landed = -1;  // the frame a move landed on
  auto served = [] { return !engine_state.transport.move_requested(); };
  auto settled = [&recording, &c] {
    return recording.ends_in_silence(int64_t{c.rate} * kSettledMilliseconds / 1000);
  };
  switch (c.action) {
    case Action::WholeTrack: break;
    case Action::Pause:
      heard_at_least(c.rate);
      ASSERT_EQ(playmp3(0), 1);
      ASSERT_TRUE(wait_until(settled)) << "the sound went on while paused";
      paused_position = position_samples();
      ASSERT_EQ(playmp3(0), 0);
      break;
    case Action::Forward:
    case Action::Reverse:
      heard_at_least(c.action == Action::Forward ? c.rate : 3 * c.rate);
      (c.action == Action::Forward ? forwardmp3 : reversemp3)(0);
      ASSERT_TRUE(wait_until(served));
      landed = engine_state.transport.position_offset() / spf;
      break;
    case Action::Seek:
      heard_at_least(c.rate);
      ASSERT_EQ(zarnel_seek(5000), 1);
      ASSERT_TRUE(wait_until(served));
      landed = 5000L * c.rate / 1000 / spf;
      EXPECT_EQ(engine_state.transport.position_offset(), landed * spf);
      break;
    case Action::StopAndReplay:
      heard_at_least(c.rate);
      ASSERT_EQ(stopmp3(0), 0);
      EXPECT_FALSE(engine_state.playback.wave_out) << "the engine keeps its device";
      EXPECT_TRUE(wait_until([] { return sound::open_streams() == 0; }, 5s))
          << "the server keeps the device's stream";
      ASSERT_TRUE(wait_until(settled)) << "the sound went on after the stop";
      ASSERT_EQ(playmp3(0), 1) << "the device did not open again";
      break;
  }
  play_out(readings);
  EXPECT_EQ(engine_state.playback.free_buffers.load(), 32);
  ASSERT_TRUE(wait_until(settled)) << "the sound went on after the end";
  closemp3(0);

  const std::vector<int16_t> reference =
      c.left >= 0 ? at_volume(decode, c.channels, c.left, c.right) : decode;
  const std::vector<int16_t> heard = recording.samples();
  const std::vector<sound::Piece> pieces = sound::pieces_of(heard, {reference}, c.channels);
  const std::string account = "heard: " + sound::describe(pieces, recording.frames());
  using Spans = std::vector<std::pair<int64_t, int64_t>>;
  switch (c.action) {
    case Action::WholeTrack: ASSERT_EQ(sound::heard_spans(pieces), (Spans{{0, length}})) << account; break;
    case Action::Pause: {
      // The sound stops and goes on from the sample after the last one
      // heard, which is where the position stood. A corked stream is taken
      // back from everything the sink holds (its latency: the 10 ms the
      // recorder asks for), which a sound card would not yet have played
      // but of which the sink's monitor may already have passed some on to
      // the recorder: through the sound server the recording may hear up to
      // that much twice.
      ASSERT_EQ(pieces.size(), 2u) << account;
      const int64_t stop = pieces[0].frames;
      const int64_t slack = std::string(c.audio) == "sdl" ? 0 : c.rate * 12 / 1000;
      const int64_t resumed = pieces[1].from;
      EXPECT_EQ(sound::heard_spans(pieces), (Spans{{0, stop}, {resumed, length - resumed}})) << account;
      EXPECT_LE(resumed, stop) << "a gap at the pause; " << account;
      EXPECT_LE(stop - resumed, slack) << account;
      EXPECT_GT(pieces[1].at, pieces[0].at + stop) << "no silence while paused; " << account;
      EXPECT_EQ(paused_position, resumed) << account;
      break;
    }
    case Action::Forward:
    case Action::Reverse:
    case Action::Seek: {
      // What the device had taken before the move is heard; then the
      // stream from the frame the move landed on, nothing of the old place.
      ASSERT_EQ(pieces.size(), 2u) << account;
      const int64_t left_at = pieces[0].frames;
      EXPECT_EQ(sound::heard_spans(pieces), (Spans{{0, left_at}, {landed * spf, length - landed * spf}}))
          << account;
      if (c.action == Action::Forward) {
        EXPECT_GT(landed * spf, left_at) << "a forward wind went back";
      }
      if (c.action == Action::Reverse) {
        EXPECT_LT(landed * spf, left_at) << "a reverse wind went on";
      }
      break;
    }
    case Action::StopAndReplay:
      // The stopped playback's sound ends; the next starts at the start.
      ASSERT_EQ(pieces.size(), 2u) << account;
      EXPECT_EQ(sound::heard_spans(pieces), (Spans{{0, pieces[0].frames}, {0, length}})) << account;
      break;
  }

  if (c.action == Action::WholeTrack) {
    const auto [worst, compared] =
        worst_position_error(readings, recording, pieces[0].at - pieces[0].from, length, c.rate);
    EXPECT_GT(compared, 50) << "too few positions read while playing";
    EXPECT_LE(std::abs(worst), kPositionToleranceMs)
        << "the position stood " << worst << " ms from what had been heard (positive: ahead)";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundPath, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& instance) {
                           return std::string(instance.param.name);
                         });

// A prepared disc for the jukebox: one album of two tracks, "First" and
// "Second", the same music at two bit rates (alike to the ear, not to the
// sample), with the PCM each should be heard as at the control's volume of
// 100 (empty when the disc could not be made), and a home folder. With
// `first_title`, the first file holds an ID3v2 tag with that title.
struct JukeboxDisc {
  std::filesystem::path disc, home;
  std::vector<std::vector<int16_t>> references;
};

JukeboxDisc make_jukebox_disc(fixtures::EncodedMaterial& material, const char* first_title = nullptr) {
  namespace fs = std::filesystem;
  JukeboxDisc made{material.path("disc"), material.path("home"), {}};
  fs::create_directories(made.disc);
  fs::create_directories(made.home);
  fs::permissions(made.home, fs::perms::owner_all);
  const std::string tracks[2] = {(made.disc / "01_01 First.mp3").string(),
                                 (made.disc / "01_02 Second.mp3").string()};
  if (material.encode("first.mp3", 44100, 2, fixtures::lame({"-b", "128"})).empty() ||
      material.encode("second.mp3", 44100, 2, fixtures::lame({"-b", "192"})).empty()) {
    return made;
  }
  fs::copy_file(material.path("first.mp3"), tracks[0]);
  fs::copy_file(material.path("second.mp3"), tracks[1]);
  if (first_title) {
    TagLib::MPEG::File first(tracks[0].c_str());
    first.ID3v2Tag(true)->setTitle(TagLib::String(first_title, TagLib::String::UTF8));
    if (!first.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone)) return made;
  }
  std::ofstream(made.disc / "zemba.ini") << "Album\r\n";
  for (const std::string& track : tracks) {
    made.references.push_back(at_volume(fixtures::decode_offline(track), 2, 100, 100));
  }
  if (made.references[0].empty() || made.references[1].empty()) made.references.clear();
  return made;
}

// The jukebox plays an album through the sound server: each track is heard
// whole, at the control's volume of 100.
TEST(SoundPathJukebox, AlbumTracksAreHeardWhole) {
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  // The first track opens with an ID3v2 tag: its sound is heard to the last
  // frame all the same, the second track following it without a gap.
  const JukeboxDisc made = make_jukebox_disc(material, "First");
  ASSERT_FALSE(made.references.empty()) << "the disc could not be made";

  ASSERT_TRUE(sound::select_sink(44100, 2));
  sound::Recording recording(44100, 2);
  ASSERT_TRUE(recording.wait_running());
  fixtures::Program jukebox(sound::program_launch(
      {fixtures::program_path("zembaV1"), "--disc", made.disc.string(), "--quit-after", "120"},
      {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + made.home.string(),
       "XDG_CONFIG_HOME=" + made.home.string(), "ZARNEL_MESSAGES=stderr", "ZARNEL_AUDIO="}));
  ASSERT_TRUE(jukebox.started());
  // Until the second piece of sound has ended (a whole track 2, if all is
  // well) or the sound has come apart; looked at every quarter second.
  std::vector<sound::Piece> pieces;
  const int64_t quarter_second = 44100 / 4;
  int64_t looked_at = 0;  // frames of the recording
  // The stream's name follows the tracks, the one queued after the first
  // too (the first's tag and the second's file name give their titles).
  std::set<std::string> names;
  const bool ended = wait_until(
      [&] {
        for (const std::string& name : sound::stream_names()) names.insert(name);
        if (recording.frames() < looked_at + quarter_second) return false;
        const std::vector<int16_t> heard = recording.samples();
        looked_at = static_cast<int64_t>(heard.size()) / 2;
        pieces = sound::pieces_of(heard, made.references, 2);
        return pieces.size() > 2 ||
               (pieces.size() == 2 && looked_at - (pieces[1].at + pieces[1].frames) > quarter_second);
      },
      90s);
  EXPECT_TRUE(jukebox.end()) << "the jukebox did not end when asked (SIGTERM)";
  const std::string account = "heard: " + sound::describe(pieces, looked_at);
  ASSERT_TRUE(ended) << account;
  const int64_t lengths[2] = {int64_t(made.references[0].size()) / 2, int64_t(made.references[1].size()) / 2};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("track " + std::to_string(k + 1));
    EXPECT_EQ(pieces[k].source, k) << account;
    EXPECT_EQ(pieces[k].from, 0) << account;
    EXPECT_EQ(pieces[k].frames, lengths[k]) << account;
  }
  for (const char* title : {"First", "Second"}) {
    EXPECT_TRUE(names.count(title)) << "the stream was never named " << title;
  }
}

// Whether the recording holds any sound.
bool heard_anything(const sound::Recording& recording) {
  const std::vector<int16_t> heard = recording.samples();
  return std::any_of(heard.begin(), heard.end(), [](int16_t sample) { return sample != 0; });
}

// The sound server goes away mid-play: the playback ends within a few
// seconds, saying where the sound stopped, and once a server answers again
// the next playback is heard on it. Through the sound-server backend and
// through SDL alike.
class ServerLoss : public playback_support::PlaybackTest,
                   public ::testing::WithParamInterface<const char*> {};

TEST_P(ServerLoss, ThePlaybackEndsWhereTheServerWentAndTheNextIsHeardOnTheNewOne) {
  setenv("ZARNEL_AUDIO", GetParam(), 1);
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  const std::string stream =
      material.encode_repeated("stream.mp3", 44100, 2, 1, fixtures::lame({"-b", "128"}));
  ASSERT_FALSE(stream.empty());
  ASSERT_TRUE(sound::select_sink(44100, 2));
  ASSERT_NE(openmp3(stream.c_str()), 0);
  ASSERT_EQ(playmp3(0), 1);
  ASSERT_TRUE(wait_until([] { return position_samples() >= 44100; })) << "the playback stalled";
  sound::kill_server();
  EXPECT_TRUE(wait_until([] { return status() == "STOP"; }, 5s)) << "the playback ran on without its server";
  const int32_t lost_at = zarnel_device_lost();
  EXPECT_GE(lost_at, 900) << "the sound stopped at " << lost_at << " ms";
  EXPECT_LT(lost_at, 3000) << "the sound stopped at " << lost_at << " ms";
  EXPECT_EQ(zarnel_device_available(), 0) << "a device opened without a server";

  ASSERT_EQ(sound::start_server(), "");
  ASSERT_TRUE(sound::select_sink(44100, 2));
  sound::Recording recording(44100, 2);
  ASSERT_TRUE(recording.wait_running());
  // The device is tried afresh on a thread of its own: the answer comes
  // at one of the next questions.
  EXPECT_TRUE(wait_until([] { return zarnel_device_available() == 1; }, 3s)) << "no device on the new server";
  ASSERT_EQ(playmp3(0), 1) << "no device on the new server";
  EXPECT_EQ(zarnel_device_lost(), -1);
  EXPECT_TRUE(wait_until([&recording] { return heard_anything(recording); }, 5s))
      << "nothing heard on the new server";
  stopmp3(0);
  closemp3(0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerLoss, ::testing::Values("", "sdl"),
                         [](const ::testing::TestParamInfo<const char*>& instance) {
                           return std::string(*instance.param ? "Sdl" : "SoundServer");
                         });

// zarnel-play whose sound server goes away mid-file ends the run at once
// with one line and status 1, rather than run its progress line in silence.
TEST(ServerLossInZarnelPlay, TheRunEndsWithOneLineAndStatusOne) {
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  const std::string stream =
      material.encode_repeated("stream.mp3", 44100, 2, 2, fixtures::lame({"-b", "128"}));
  ASSERT_FALSE(stream.empty());
  ASSERT_TRUE(sound::select_sink(44100, 2));
  const std::string errors = material.path("errors.txt");
  fixtures::Program player(
      sound::program_launch({fixtures::program_path("zarnel-play"), stream}, {"ZARNEL_AUDIO="}, errors));
  ASSERT_TRUE(player.started());
  EXPECT_TRUE(wait_until([] { return sound::open_streams() > 0; }, 5s)) << "zarnel-play never played";
  std::this_thread::sleep_for(1s);
  sound::kill_server();
  const int exit_status = player.wait(5s) ? player.ending().status() : -1;
  if (exit_status < 0) player.end();
  ASSERT_EQ(sound::start_server(), "");
  EXPECT_EQ(exit_status, 1) << "-1: it played on";
  std::ifstream in(errors);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("the sound device was lost"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// zarnel-play plays a file to its end and ends by itself (a server that
// plays only whole periods keeps the last part of one back until it is
// asked to drain): every sample is heard, and the run is over soon after
// the file's length.
TEST(ZarnelPlayToTheEnd, TheWholeFileIsHeardAndTheRunEnds) {
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  ASSERT_TRUE(sound::select_sink(44100, 2));
  for (const int seconds : {2, 5, 9}) {
    SCOPED_TRACE(std::to_string(seconds) + " s");
    const std::string stream = material.path("sweep" + std::to_string(seconds) + ".mp3");
    ASSERT_TRUE(fixtures::encode_synthesized(
        stream, 44100, 2, {"synth", std::to_string(seconds), "sine", "300-3000", "vol", "0.5"},
        fixtures::lame({"-b", "128"})));
    const std::vector<int16_t> reference = fixtures::decode_offline(stream);
    ASSERT_FALSE(reference.empty());
    const int64_t length = static_cast<int64_t>(reference.size()) / 2;
    sound::Recording recording(44100, 2);
    ASSERT_TRUE(recording.wait_running()) << "parec records nothing";
    const Clock::time_point start = Clock::now();
    fixtures::Program player(
        sound::program_launch({fixtures::program_path("zarnel-play"), stream}, {"ZARNEL_AUDIO="}));
    ASSERT_TRUE(player.started());
    const bool ended = player.wait(std::chrono::seconds(seconds + 10));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ended) player.end();
    ASSERT_TRUE(ended) << "zarnel-play did not end by itself";
    EXPECT_EQ(player.ending().status(), 0);
    // Its start (the engine, the file, the server's stream) included.
    EXPECT_LT(took, double(length) / 44100 + 2.0) << "zarnel-play ended " << took << " s after its start";
    ASSERT_TRUE(
        wait_until([&recording] { return recording.ends_in_silence(44100 * kSettledMilliseconds / 1000); }));
    const std::vector<sound::Piece> pieces = sound::pieces_of(recording.samples(), {reference}, 2);
    EXPECT_EQ(sound::heard_spans(pieces), (std::vector<std::pair<int64_t, int64_t>>{{0, length}}))
        << "heard: " << sound::describe(pieces, recording.frames());
  }
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sound server is killed as the jukebox starts a track and comes back
// 10 s later: meanwhile the jukebox holds the track (no track goes by
// unheard), and it is heard on the new server within a few seconds, from
// where it stood. The stream is named after the title in the track's
// ID3v2 tag, accents and all, not after its file or its ID3v1 texts.
TEST(ServerLossInTheJukebox, TheTrackWaitsForTheServerAndIsHeardOnTheNewOne) {
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  const char* title = "Jóga 1 — ünïcode";
  const JukeboxDisc made = make_jukebox_disc(material, title);
  ASSERT_FALSE(made.references.empty()) << "the disc could not be made";

  ASSERT_TRUE(sound::select_sink(44100, 2));
  const std::string said = material.path("errors.txt"), started = material.path("starts.txt");
  fixtures::Program jukebox(sound::program_launch(
      {fixtures::program_path("zembaV1"), "--disc", made.disc.string(), "--quit-after", "120"},
      {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + made.home.string(),
       "XDG_CONFIG_HOME=" + made.home.string(), "ZARNEL_MESSAGES=stderr", "ZARNEL_AUDIO="},
      said, started));
  ASSERT_TRUE(jukebox.started());
  const bool first_started = wait_until([] { return sound::open_streams() > 0; }, 20s);
  // The server lists the stream's name a moment after the stream itself.
  std::vector<std::string> first_names;
  wait_until([&first_names] { return !(first_names = sound::stream_names()).empty(); }, 2s);
  sound::kill_server();
  std::this_thread::sleep_for(10s);
  const std::string starts_while_away = file_text(started);
  ASSERT_EQ(sound::start_server(), "");
  ASSERT_TRUE(sound::select_sink(44100, 2));
  sound::Recording recording(44100, 2);
  ASSERT_TRUE(recording.wait_running());
  const bool streamed = wait_until([] { return sound::open_streams() > 0; }, 6s);
  const bool heard = wait_until([&recording] { return heard_anything(recording); }, 2s);
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(jukebox.end()) << "the jukebox did not end when asked (SIGTERM)";
  ASSERT_TRUE(first_started) << "the jukebox never played";
  EXPECT_EQ(first_names, std::vector<std::string>{title});
  // The first track is said to start when it is heard: before the server
  // went, or on the new one.
  EXPECT_EQ(starts_while_away.find("Second"), std::string::npos)
      << "tracks started while the server was away:\n"
      << starts_while_away;
  EXPECT_NE(file_text(said).find("waiting for the sound device"), std::string::npos) << file_text(said);
  ASSERT_TRUE(streamed) << "no stream on the new server";
  ASSERT_TRUE(heard) << "nothing heard on the new server";
  const std::vector<sound::Piece> pieces = sound::pieces_of(recording.samples(), made.references, 2);
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces[0].source, 0) << "not the first track again; heard: "
                                 << sound::describe(pieces, recording.frames());
}

}  // namespace

// Against PipeWire, unless a filter names others: the cases where the two
// servers could differ (the end of a stream, the rates, pause and stop,
// gapless joins, the server's loss, the fallback through SDL); the rest
// is the engine's own and is heard alike through any server.
constexpr char kPipeWireCases[] =
    "Cases/SoundPath.*/Stereo:Cases/SoundPath.*/Mono:Cases/SoundPath.*/Mpeg2At22050:"
    "Cases/SoundPath.*/PauseAndResume:Cases/SoundPath.*/StopAndReplay:Cases/SoundPath.*/StereoThroughSdl:"
    "GaplessAlbum.*:SoundPathJukebox.*:Backends/ServerLoss.*/"
    "SoundServer:ZarnelPlayToTheEnd.*:ServerLossInZarnelPlay.*";

// sound_tests [--server=pipewire] [GoogleTest flags]: the cases against
// PipeWire's server of the same protocol (pipewire-pulse) rather than
// PulseAudio.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--server=pipewire") {
      sound::use_pipewire();
      if (GTEST_FLAG_GET(filter) == "*") GTEST_FLAG_SET(filter, kPipeWireCases);
    } else {
      std::fprintf(stderr, "sound_tests: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (!GTEST_FLAG_GET(list_tests)) {
    // Before any playback: SDL looks for its server once per process.
    const std::string unavailable = sound::start_server();
    if (!unavailable.empty()) {
      std::printf("[  SKIPPED ] the sound path: %s\n", unavailable.c_str());
      return 77;
    }
  }
  return RUN_ALL_TESTS();
}
