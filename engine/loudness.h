// Loudness levelling at playback: the gain a track's ReplayGain tags ask
// for, limited by their peak so that nothing clips, applied to the PCM on
// its way into the pipe, ahead of the device's volume, so that the level
// meter, the spectrum and the device all hear the same sound. A track
// without gain tags, or with levelling off, passes through untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {
class File;
}

namespace engine {

// What the host asks for (zarnel_set_replaygain's numbers).
enum class LoudnessMode : int32_t { Off = 0, Track = 1, Album = 2, Automatic = 3 };

// The tags of one file; an absent or unreadable value is empty.
struct LoudnessTags {
  std::optional<double> track_gain_db, track_peak, album_gain_db, album_peak;
};

// "-6.52 dB", "+3.1 dB", "-6.52": the number, in dB; empty for anything
// else, and for gains no tagger would write (beyond +-60 dB).
std::optional<double> parse_gain_db(std::string_view text);
// "0.988547": a linear peak, 1 being full scale; empty unless positive.
std::optional<double> parse_peak(std::string_view text);

// The gain factors of one file, ready for the PCM path: 1 where it has no
// gain to give. A kind missing from the tags takes the other kind's, so a
// file tagged only per track is still levelled in album mode.
struct LoudnessFactors {
  float track = 1.0f;
  float album = 1.0f;
};

// 10^(gain/20), no more than 1/peak when the peak is known. Without a
// peak a positive gain is applied as it is, and the few samples it would
// lift past full scale are held at full scale.
double gain_factor(double gain_db, std::optional<double> peak);
LoudnessFactors loudness_factors(const LoudnessTags& tags);

// What a file brings to the playback: its factors, and whether the host
// said it plays as part of an album in order (automatic mode's choice).
struct TrackLoudness {
  LoudnessFactors factors;
  bool album_in_order = false;
};

// The factor that applies now to a file.
float chosen_factor(LoudnessMode mode, const TrackLoudness& track);

// Reads the ReplayGain tags of the file (ID3v2 TXXX frames, else the APE
// items), through a handle of its own; empty tags when it has none or
// cannot be read again (a pipe, a device).
LoudnessTags read_loudness_tags(const platform::File& file);

// The mode and the automatic mode's hint the host set last (the engine
// starts with levelling off).
LoudnessMode loudness_mode();
bool album_in_order_hint();
// What a file opened or queued now brings: its tags, and the hint.
TrackLoudness loudness_of(const platform::File& file);

// Scales 16-bit PCM by a factor, rounding to the nearest and holding
// samples at full scale, into a buffer of its own. A factor of exactly 1
// returns the samples given, untouched.
class GainStage {
 public:
  const int16_t* apply(const int16_t* pcm, int32_t samples, float factor);

 private:
  std::vector<int16_t> output_;
};

}  // namespace engine
