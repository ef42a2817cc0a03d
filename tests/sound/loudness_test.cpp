// Loudness levelling as the listener hears it: one signal made 12 dB
// apart, as two albums mastered years apart are, tagged with the gains
// that bring each to the same reference, played in turn by zarnel-play
// through the sound server. Levelled, the two sound alike; with levelling
// off they stay 12 dB apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/recording.h"
#include "support/build_tree.h"
#include "support/encoded_material.h"
#include "support/pcm_compare.h"
#include "support/playback_support.h"
#include "support/program.h"
#include "support/replay_gain_tags.h"

namespace {

using namespace std::chrono_literals;
using playback_support::wait_until;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kSeconds = 2.0;
// The loud master: pink noise at 0.6 of full scale; the quiet one the same
// noise 12 dB down.
constexpr double kLoudVolume = 0.6;
constexpr double kApartDb = 12.0;

double rms(const std::vector<int16_t>& samples, int64_t from, int64_t to) {
  double sum = 0.0;
  for (int64_t i = from; i < to; ++i) sum += double(samples[size_t(i)]) * samples[size_t(i)];
  return std::sqrt(sum / double(std::max<int64_t>(1, to - from)));
}

// The level of the second track heard against the first, in dB, each
// measured over the middle four fifths of it; the tracks follow each other
// without a gap, so each is found by its length from the first sound.
double second_against_first(const std::vector<int16_t>& recording, int64_t first_length,
                            int64_t second_length) {
  const auto loud =
      std::find_if(recording.begin(), recording.end(), [](int16_t s) { return std::abs(s) > 64; });
  const int64_t start = (loud - recording.begin()) / kChannels * kChannels;
  auto level = [&](int64_t from, int64_t length) {
    const int64_t edge = length / 10 * kChannels;
    return rms(recording, from + edge, std::min<int64_t>(from + length * kChannels - edge, recording.size()));
  };
  const double first = level(start, first_length);
  const double second = level(start + first_length * kChannels, second_length);
  return 20.0 * std::log10(second / first);
}

TEST(LoudnessHeard, TracksMastered12DbApartSoundAlikeLevelled) {
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  ASSERT_TRUE(sound::select_sink(kRate, kChannels)) << "the server refused a null sink";
  const std::string loud = material.path("loud.mp3"), quiet = material.path("quiet.mp3");
  const double quiet_volume = kLoudVolume * std::pow(10.0, -kApartDb / 20);
  for (auto [stream, volume] : {std::pair{loud, kLoudVolume}, std::pair{quiet, quiet_volume}}) {
    const std::string wav = stream + ".wav";
    ASSERT_TRUE(fixtures::synthesize(
        wav, kRate, kChannels,
        {"synth", std::to_string(kSeconds), "pinknoise", "vol", std::to_string(volume)}, true));
    ASSERT_TRUE(fixtures::encode_wave(fixtures::lame({"--quiet", "-b", "192"}), wav, stream));
  }
  const int64_t loud_length = int64_t(fixtures::decode_offline(loud).size()) / kChannels;
  const int64_t quiet_length = int64_t(fixtures::decode_offline(quiet).size()) / kChannels;
  ASSERT_GT(loud_length, 0);
  ASSERT_GT(quiet_length, 0);
  // The gains to a common reference, as a tagger measures them: -8 and
  // -20 "LUFS" brought to -18.
  auto tags = [](const char* gain, double peak) {
    const std::string peak_text = std::to_string(peak);
    return fixtures::TagItems{{"REPLAYGAIN_TRACK_GAIN", gain},
                              {"REPLAYGAIN_TRACK_PEAK", peak_text},
                              {"REPLAYGAIN_ALBUM_GAIN", gain},
                              {"REPLAYGAIN_ALBUM_PEAK", peak_text}};
  };
  ASSERT_TRUE(fixtures::write_replay_gain(loud, tags("-10.00 dB", kLoudVolume)));
  ASSERT_TRUE(fixtures::write_replay_gain(quiet, tags("+2.00 dB", quiet_volume)));

  struct Case {
    const char* mode;
    double expected_db, tolerance_db;
  };
  for (const Case& c : {Case{"auto", 0.0, 1.0}, Case{"off", -kApartDb, 1.0}}) {
    SCOPED_TRACE(c.mode);
    sound::Recording recording(kRate, kChannels);
    ASSERT_TRUE(recording.wait_running()) << "parec records nothing";
    fixtures::Program player(sound::program_launch(
        {fixtures::program_path("zarnel-play"), "--replaygain", c.mode, loud, quiet}, {"ZARNEL_AUDIO="}));
    ASSERT_TRUE(player.started());
    const bool ended = player.wait(20s);
    if (!ended) player.end();
    ASSERT_TRUE(ended) << "zarnel-play did not end after the two tracks";
    EXPECT_EQ(player.ending().status(), 0);
    ASSERT_TRUE(wait_until([&recording] { return recording.ends_in_silence(kRate / 4); }, 5s));
    const double apart = second_against_first(recording.samples(), loud_length, quiet_length);
    std::printf("replaygain %s: the quiet master heard %+.2f dB against the loud one\n", c.mode, apart);
    EXPECT_NEAR(apart, c.expected_db, c.tolerance_db);
  }
}

}  // namespace
