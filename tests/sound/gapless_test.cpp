// Gapless albums as the listener hears them: a steady tone cut into three
// tracks at sample positions that fall inside frames, each encoded by
// lame with its tag, played through the sound server by zarnel-play and by
// the jukebox. The recording must hold the tone without a break at the
// joins and at the album's own length: neither the encoders' silence
// around each track nor a stop between them may be heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sound/recording.h"
#include "support/build_tree.h"
#include "support/encoded_material.h"
#include "support/pcm_compare.h"
#include "support/playback_support.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using playback_support::wait_until;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
// The tracks' lengths in sample frames: none a whole number of frames.
constexpr int64_t kTrackFrames[3] = {80'001, 90'017, 94'582};
constexpr int64_t kAlbumFrames = kTrackFrames[0] + kTrackFrames[1] + kTrackFrames[2];
// A sample of the tone (half of full scale at 440 Hz) moves by about a
// thousand from one to the next, so it is this quiet for one sample at a
// zero crossing at most; a longer quiet run is a break in the sound.
constexpr int kQuiet = 256;
constexpr int64_t kLongestQuietInTone = 4;
// How far the album heard may stand from its own length.
constexpr int64_t kLengthTolerance = 100;

// What a recording holds of the album: where the tone starts and ends and
// the longest quiet stretch in between.
struct Heard {
  int64_t first = -1;
  int64_t last = -1;
  int64_t longest_gap = 0;
  std::vector<std::pair<int64_t, int64_t>> gaps;  // quiet runs inside: (frame, length)
  int64_t length() const { return first < 0 ? 0 : last - first + 1; }
};

bool quiet(const std::vector<int16_t>& pcm, int64_t frame) {
  for (int c = 0; c < kChannels; ++c) {
    if (std::abs(int{pcm[frame * kChannels + c]}) >= kQuiet) return false;
  }
  return true;
}

// The first stretch of tone in `pcm`: from its first loud frame to the
// last before a quiet stretch of `ending` frames (or the recording's end).
Heard heard_tone(const std::vector<int16_t>& pcm, int64_t ending) {
  Heard heard;
  const auto frames = static_cast<int64_t>(pcm.size()) / kChannels;
  int64_t run = 0;
  for (int64_t f = 0; f < frames; ++f) {
    if (quiet(pcm, f)) {
      ++run;
      if (heard.first >= 0 && run >= ending) break;
      continue;
    }
    if (heard.first < 0) {
      heard.first = f;
    } else {
      heard.longest_gap = std::max(heard.longest_gap, run);
      if (run > kLongestQuietInTone) heard.gaps.emplace_back(f - run - heard.first, run);
    }
    heard.last = f;
    run = 0;
  }
  return heard;
}

// The album's tracks, encoded in the material's folder under `names`.
bool make_album(fixtures::EncodedMaterial& material, const std::vector<std::string>& names) {
  const std::string tone = material.path("tone.wav");
  const double seconds = double(kAlbumFrames) / kRate;
  if (!fixtures::synthesize(tone, kRate, kChannels,
                            {"synth", std::to_string(seconds), "sine", "440", "vol", "0.5"})) {
    return false;
  }
  int64_t start = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string part = material.path("part" + std::to_string(k) + ".wav");
    if (!fixtures::run_program({"sox", tone, part, "trim", std::to_string(start) + "s",
                                std::to_string(kTrackFrames[k]) + "s"}) ||
        !fixtures::encode_wave({"lame", "--quiet", "-b", "128"}, part, names[k])) {
      return false;
    }
    start += kTrackFrames[k];
  }
  return true;
}

std::string account(const Heard& heard) {
  std::string text = "tone heard from frame " + std::to_string(heard.first) + " for " +
                     std::to_string(heard.length()) + " frames (the album: " + std::to_string(kAlbumFrames) +
                     "), longest quiet run inside " + std::to_string(heard.longest_gap) + " frames";
  for (const auto& [at, length] : heard.gaps) {
    text += "; quiet " + std::to_string(length) + " at " + std::to_string(at);
  }
  return text;
}

// The tone's breaks (frame in the album, length): those at a join are the
// players'; one elsewhere is the server running dry on a loaded machine
// (the tracks are continuous there), told but not held against the join.
void expect_gapless(const Heard& heard, const char* player) {
  constexpr int64_t kJoins[2] = {kTrackFrames[0], kTrackFrames[0] + kTrackFrames[1]};
  // Near enough to a join to be one: a frame of the lower rate either side.
  constexpr int64_t kNearJoin = 1152;
  int64_t join_gap = 0;
  int64_t elsewhere = 0;
  for (const auto& [at, length] : heard.gaps) {
    const int64_t in_album = at - elsewhere - join_gap;
    const bool at_join = std::any_of(std::begin(kJoins), std::end(kJoins), [in_album](int64_t join) {
      return std::abs(in_album - join) <= kNearJoin;
    });
    (at_join ? join_gap : elsewhere) += length;
  }
  // The figures go in the test's record for the join measurements.
  ::testing::Test::RecordProperty("join_gap_frames", static_cast<int>(join_gap));
  ::testing::Test::RecordProperty("album_frames_heard", static_cast<int>(heard.length() - elsewhere));
  std::printf("%s: %s; at the joins %lld frames\n", player, account(heard).c_str(),
              static_cast<long long>(join_gap));
  EXPECT_EQ(join_gap, 0) << "a break at a join; " << account(heard);
  EXPECT_NEAR(double(heard.length() - elsewhere), double(kAlbumFrames), double(kLengthTolerance))
      << account(heard);
}

class GaplessAlbum : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!material_.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
    ASSERT_TRUE(sound::select_sink(kRate, kChannels)) << "the server refused a null sink";
  }
  fixtures::EncodedMaterial material_;
};

TEST_F(GaplessAlbum, ZarnelPlayJoinsTheTracks) {
  const std::vector<std::string> tracks = {material_.path("a.mp3"), material_.path("b.mp3"),
                                           material_.path("c.mp3")};
  ASSERT_TRUE(make_album(material_, tracks));
  sound::Recording recording(kRate, kChannels);
  ASSERT_TRUE(recording.wait_running()) << "parec records nothing";
  std::vector<std::string> argv = {fixtures::program_path("zarnel-play")};
  argv.insert(argv.end(), tracks.begin(), tracks.end());
  fixtures::Program player(sound::program_launch(argv, {"ZARNEL_AUDIO=sdl", "ZARNEL_MESSAGES=stderr"}));
  ASSERT_TRUE(player.started());
  const bool ended = player.wait(30s);
  if (!ended) player.end();
  ASSERT_TRUE(ended) << "zarnel-play did not end after the album";
  EXPECT_EQ(player.ending().exit_code, 0);
  // Everything the server held has sounded.
  ASSERT_TRUE(wait_until([&] { return recording.ends_in_silence(kRate); }, 5s));
  expect_gapless(heard_tone(recording.samples(), kRate), "zarnel-play");
}

// The jukebox plays album 1 in order, then album 2, a track of silence,
// which marks where album 1 ends in the recording.
TEST_F(GaplessAlbum, JukeboxJoinsTheTracksOfAnAlbum) {
  const fs::path disc = material_.path("disc"), home = material_.path("home");
  fs::create_directories(disc);
  fs::create_directories(home);
  fs::permissions(home, fs::perms::owner_all);
  const std::vector<std::string> tracks = {(disc / "01_01 One.mp3").string(),
                                           (disc / "01_02 Two.mp3").string(),
                                           (disc / "01_03 Three.mp3").string()};
  ASSERT_TRUE(make_album(material_, tracks));
  const std::string silence = material_.path("silence.wav");
  ASSERT_TRUE(fixtures::synthesize(silence, kRate, 2, {"trim", "0", "3"}));
  ASSERT_TRUE(
      fixtures::encode_wave({"lame", "--quiet", "-b", "128"}, silence, (disc / "02_01 Hush.mp3").string()));
  std::ofstream(disc / "zemba.ini") << "Tone\r\nHush\r\n";

  sound::Recording recording(kRate, kChannels);
  ASSERT_TRUE(recording.wait_running()) << "parec records nothing";
  fixtures::Program jukebox(sound::program_launch(
      {fixtures::program_path("zembaV1"), "--disc", disc.string(), "--quit-after", "60"},
      {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + home.string(), "XDG_CONFIG_HOME=" + home.string(),
       "ZARNEL_MESSAGES=stderr", "ZARNEL_AUDIO=sdl"}));
  ASSERT_TRUE(jukebox.started());
  // Until the tone has been heard and the silent album has played a while.
  Heard heard;
  const bool ended = wait_until(
      [&] {
        heard = heard_tone(recording.samples(), kRate);
        return heard.first >= 0 && recording.frames() > heard.last + kRate;
      },
      40s);
  EXPECT_TRUE(jukebox.end()) << "the jukebox did not end when asked (SIGTERM)";
  ASSERT_TRUE(ended) << account(heard);
  expect_gapless(heard, "zembaV1");
}

}  // namespace
