// Loudness levelling: the ReplayGain texts read, the factor each mode
// gives, and what the device plays: every sample scaled by that factor,
// never past full scale where a peak is tagged, and the very bytes of
// today where no gain applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/loudness.h"
#include "engine/zarnel.h"
#include "platform/file.h"
#include "support/encoded_material.h"
#include "support/playback_support.h"
#include "support/replay_gain_tags.h"
#include "support/stream_fixtures.h"

namespace {

using engine::LoudnessMode;
using fixtures::tagged_copy;
using playback_support::status;
using playback_support::wait_until;
using Items = fixtures::TagItems;

// A number with "dB" in any letter case, with or without a blank and with blanks around it, is
// only a gain. A bare number is a gain, and also a peak when it is positive; "0" and "-6.52" are
// not peaks. A comma decimal, trailing words, empty text and "nan" are refused, and "-80 dB" is
// refused as a gain.
TEST(LoudnessTags, GainAndPeakTexts) {
  struct Case {
    const char* text;
    std::optional<double> gain, peak;
  };
  const Case cases[] = {
      {"-6.52 dB", -6.52, std::nullopt},
      {"+3.10 dB", 3.1, std::nullopt},
      {" -6.52dB ", -6.52, std::nullopt},
      {"-6.52 db", -6.52, std::nullopt},
      {"-6.52", -6.52, std::nullopt},
      {"0.988547", 0.988547, 0.988547},
      {"1.034", 1.034, 1.034},
      {"0", 0.0, std::nullopt},
      {"-6.52 dB extra", std::nullopt, std::nullopt},
      {"-6,52 dB", std::nullopt, std::nullopt},
      {"loud", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"-80 dB", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(engine::parse_gain_db(c.text), c.gain);
    EXPECT_EQ(engine::parse_peak(c.text), c.peak);
  }
}

TEST(LoudnessTags, FactorPerModeAndHint) {
  const double track = std::pow(10.0, -6.0 / 20), album = std::pow(10.0, -9.0 / 20);
  struct Case {
    const char* name;
    engine::LoudnessTags tags;
    LoudnessMode mode;
    bool in_order;
    double factor;
  };
  const engine::LoudnessTags both{-6.0, 0.5, -9.0, 0.6};
  const Case cases[] = {
      {"off", both, LoudnessMode::Off, true, 1.0},
      {"track", both, LoudnessMode::Track, true, track},
      {"album", both, LoudnessMode::Album, false, album},
      {"automatic in order", both, LoudnessMode::Automatic, true, album},
      {"automatic at random", both, LoudnessMode::Automatic, false, track},
      {"album mode, track gain only", {-6.0, {}, {}, {}}, LoudnessMode::Album, true, track},
      {"track mode, album gain only", {{}, {}, -9.0, {}}, LoudnessMode::Track, true, album},
      {"no gain", {{}, 0.9, {}, 0.9}, LoudnessMode::Automatic, true, 1.0},
      // The peak bounds the factor to full scale, whatever the gain.
      {"peak limits a rise", {6.0, 0.8, {}, {}}, LoudnessMode::Track, false, 1.25},
      {"peak above full scale", {-1.0, 1.25, {}, {}}, LoudnessMode::Track, false, 0.8},
      {"peak below the rise's limit", {3.0, 0.5, {}, {}}, LoudnessMode::Track, false, std::pow(10.0, 0.15)},
      {"no peak: the whole rise", {6.0, {}, {}, {}}, LoudnessMode::Track, false, std::pow(10.0, 0.3)},
      // Each gain with its own peak: the album's peak bounds the album gain.
      {"album peak", {6.0, 0.5, 6.0, 0.9}, LoudnessMode::Album, true, 1.0 / 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The factors come from the tags once, then chosen_factor picks by mode and hint. The result
    // is compared at float precision.
    engine::TrackLoudness loudness{engine::loudness_factors(c.tags), c.in_order};
    EXPECT_FLOAT_EQ(engine::chosen_factor(c.mode, loudness), static_cast<float>(c.factor));
  }
}

// Keys are matched without regard to letter case, and unrelated items such as the MusicBrainz one
// are ignored. Where both tags give a field, ID3v2 wins and APE fills only what ID3v2 lacks. An
// empty path from tone() means the encoders are missing, and the test is skipped.
TEST(LoudnessTags, ReadFromId3v2AndApeWhateverTheLetterCase) {
  playback_support::EncodedStreams streams;
  const std::string plain = streams.tone("plain", 44100, 2, 0.3, "lame", "--quiet -b 128");
  if (plain.empty()) GTEST_SKIP() << "sox or lame missing";
  struct Case {
    const char* name;
    Items id3v2, ape;
    engine::LoudnessTags expected;
  };
  const Case cases[] = {
      {"none", {}, {}, {}},
      {"id3v2",
       {{"REPLAYGAIN_TRACK_GAIN", "-6.52 dB"},
        {"REPLAYGAIN_TRACK_PEAK", "0.988547"},
        {"REPLAYGAIN_ALBUM_GAIN", "-7.00 dB"},
        {"REPLAYGAIN_ALBUM_PEAK", "1.000000"}},
       {},
       {-6.52, 0.988547, -7.0, 1.0}},
      {"id3v2 lower case",
       {{"replaygain_track_gain", "+2.5 dB"}, {"MusicBrainz Album Id", "x"}},
       {},
       {2.5, {}, {}, {}}},
      {"ape",
       {},
       {{"REPLAYGAIN_ALBUM_GAIN", "-3.2 dB"}, {"replaygain_album_peak", "0.5"}},
       {{}, {}, -3.2, 0.5}},
      // Both tags: the ID3v2 value wins; the APE tag fills what it lacks.
      {"both",
       {{"REPLAYGAIN_TRACK_GAIN", "-1 dB"}},
       {{"REPLAYGAIN_TRACK_GAIN", "-9 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.7"}},
       {-1.0, 0.7, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case tags its own copy under its own name, so no case reads another's tags.
    const std::string path = tagged_copy(plain, std::string(c.name) + ".mp3", c.id3v2, c.ape);
    ASSERT_FALSE(path.empty());
    auto file = platform::File::open_read(path);
    ASSERT_TRUE(file);
    const engine::LoudnessTags tags = engine::read_loudness_tags(*file);
    EXPECT_EQ(tags.track_gain_db, c.expected.track_gain_db);
    EXPECT_EQ(tags.track_peak, c.expected.track_peak);
    EXPECT_EQ(tags.album_gain_db, c.expected.album_gain_db);
    EXPECT_EQ(tags.album_peak, c.expected.album_peak);
  }
}

// The bytes are read as native-order 16-bit samples; an odd last byte is dropped.
std::vector<int16_t> samples_of(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Each sample scaled by the factor the engine is given as a float,
// rounded to the nearest and held at full scale.
std::vector<int16_t> scaled(const std::vector<int16_t>& pcm, double factor) {
  const double applied = static_cast<float>(factor);
  std::vector<int16_t> out;
  for (int16_t s : pcm)
    out.push_back(static_cast<int16_t>(std::clamp(std::nearbyint(s * applied), -32768.0, 32767.0)));
  return out;
}

// int{s} widens before abs, so -32768 gives 32768 without overflow.
int peak_of(const std::vector<int16_t>& pcm) {
  int peak = 0;
  for (int16_t s : pcm) peak = std::max(peak, std::abs(int{s}));
  return peak;
}

// Output goes to the capture file. TearDown puts the gain mode back to 0 so a later test does not
// inherit it.
class LoudnessPlayback : public playback_support::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    use_capture();
  }
  void TearDown() override {
    zarnel_set_replaygain(0, 0);
    PlaybackTest::TearDown();
  }
  std::vector<int16_t> played(const std::string& path) {
    // The old capture is removed so the samples come only from this playback.
    std::remove(capture_path().c_str());
    EXPECT_NE(openmp3(path.c_str()), 0);
    play_to_end();
    closemp3(0);
    return samples_of(fixtures::file_bytes(capture_path()));
  }
};

// The loud stream, two sines at volume 0.97, must peak above 30000. Modes 0, 1 and 3 give off,
// track and automatic, and mode 4 is refused with 0.
TEST_F(LoudnessPlayback, DevicePlaysTheStreamScaledByTheChosenGain) {
  playback_support::EncodedStreams streams;
  const std::string plain = streams.tone("plain", 44100, 2, 1.0, "lame", "--quiet -b 128");
  const std::string loud = streams.dir() + "/loud.mp3";
  if (plain.empty() || !fixtures::encode_synthesized(
                           loud, 44100, 2, {"synth", "1.0", "sine", "440", "sine", "660", "vol", "0.97"},
                           fixtures::lame({"--quiet", "-b", "192"})))
    GTEST_SKIP() << "sox or lame missing";
  const std::vector<int16_t> plain_pcm = samples_of(streams.decoded(plain));
  const std::vector<int16_t> loud_pcm = samples_of(streams.decoded(loud));
  ASSERT_FALSE(plain_pcm.empty());
  const int loud_peak = peak_of(loud_pcm);
  ASSERT_GT(loud_peak, 30000);
  char peak_text[32];
  // The six-digit text becomes the peak tag: a peak of 31785 gives 31785/32767 ≈ "0.970031". The
  // expected factor is taken from this text, so it matches what the engine reads.
  std::snprintf(peak_text, sizeof peak_text, "%.6f", loud_peak / 32767.0);

  const Items both = {{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "-9.00 dB"}};
  const std::string tagged = tagged_copy(plain, "tagged.mp3", both);
  struct Case {
    const char* name;
    std::string path;
    const std::vector<int16_t>& source;
    int32_t mode, in_order;
    double factor;
  };
  // rise is the exact factor to full scale. The check within 1e-4 shows the six-digit rounding
  // moves the factor only slightly.
  const double rise = 32767.0 / loud_peak;
  const Case cases[] = {
      {"no tags", plain, plain_pcm, 3, 1, 1.0},
      {"off", tagged, plain_pcm, 0, 1, 1.0},
      {"track", tagged, plain_pcm, 1, 1, std::pow(10.0, -6.0 / 20)},
      {"automatic in order", tagged, plain_pcm, 3, 1, std::pow(10.0, -9.0 / 20)},
      {"automatic at random", tagged, plain_pcm, 3, 0, std::pow(10.0, -6.0 / 20)},
      // +6 dB on a track near full scale: its peak holds the rise to what
      // just reaches full scale.
      {"peak limit",
       tagged_copy(loud, "loud-peak.mp3",
                   {{"REPLAYGAIN_TRACK_GAIN", "+6.00 dB"}, {"REPLAYGAIN_TRACK_PEAK", peak_text}}),
       loud_pcm, 1, 0, 1.0 / std::strtod(peak_text, nullptr)},
      // Without a peak the rise is whole; what passes full scale is held there.
      {"no peak", tagged_copy(loud, "loud-no-peak.mp3", {{"REPLAYGAIN_TRACK_GAIN", "+6.00 dB"}}), loud_pcm, 1,
       0, std::pow(10.0, 6.0 / 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(zarnel_set_replaygain(c.mode, c.in_order), 1);
    const std::vector<int16_t> heard = played(c.path);
    ASSERT_EQ(heard.size(), c.source.size());
    // A factor of exactly 1 must leave the bytes untouched, not just multiply them by 1.
    if (c.factor == 1.0) {
      EXPECT_TRUE(heard == c.source) << "not the bytes of a playback without levelling";
    } else {
      EXPECT_TRUE(heard == scaled(c.source, c.factor)) << "not every sample scaled by " << c.factor;
    }
    if (std::strcmp(c.name, "peak limit") == 0) {
      EXPECT_LT(std::abs(c.factor - rise), 1e-4);
      // Scaled and rounded, no sample needed holding at full scale.
      std::vector<int16_t> unheld;
      for (int16_t s : c.source)
        unheld.push_back(static_cast<int16_t>(std::nearbyint(s * double{static_cast<float>(c.factor)})));
      EXPECT_TRUE(heard == unheld) << "a sample clipped";
      EXPECT_GE(peak_of(heard), 32700);
    }
  }
  EXPECT_EQ(zarnel_set_replaygain(4, 0), 0);
}

// A file queued to follow takes the hint given before it was queued and
// its own gain, from its first sample on.
TEST_F(LoudnessPlayback, QueuedFileTakesItsOwnGainAndHint) {
  playback_support::EncodedStreams streams;
  const std::string a = streams.tone("a", 44100, 2, 1.0, "lame", "--quiet -b 128");
  const std::string b = streams.tone("b", 44100, 2, 0.7, "lame", "--quiet -b 128");
  if (a.empty() || b.empty()) GTEST_SKIP() << "sox or lame missing";
  const std::vector<int16_t> a_pcm = samples_of(streams.decoded(a));
  const std::vector<int16_t> b_pcm = samples_of(streams.decoded(b));
  const Items gains = {{"REPLAYGAIN_TRACK_GAIN", "-4.00 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "-10.00 dB"}};
  const std::string a_tagged = tagged_copy(a, "a-tagged.mp3", gains);
  const std::string b_tagged = tagged_copy(b, "b-tagged.mp3", gains);
  setenv("ZARNEL_AUDIO_SPEED", "4", 1);
  zarnel_set_replaygain(3, 1);
  ASSERT_NE(openmp3(a_tagged.c_str()), 0);
  ASSERT_EQ(playmp3(0), 1);
  zarnel_set_replaygain(3, 0);
  ASSERT_EQ(zarnel_queue_next(b_tagged.c_str()), 1);
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
  closemp3(0);
  std::vector<int16_t> expected = scaled(a_pcm, std::pow(10.0, -10.0 / 20));
  const std::vector<int16_t> second = scaled(b_pcm, std::pow(10.0, -4.0 / 20));
  expected.insert(expected.end(), second.begin(), second.end());
  const std::vector<int16_t> heard = samples_of(fixtures::file_bytes(capture_path()));
  EXPECT_EQ(heard.size(), expected.size());
  EXPECT_TRUE(heard == expected) << "the album's gain for the first, the track's for the queued one";
}

}  // namespace
