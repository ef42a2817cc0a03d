/*
 * Turns ReplayGain tag text into linear gain factors and scales 16-bit PCM by the chosen one. Both
 * parsers share leading_number, which trims, drops a leading plus and reads a finite double.
 * loudness_factors caps each kind's gain by its peak and fills a missing kind from the other.
 * chosen_factor picks one by the mode the host stored through zarnel_set_replaygain, and GainStage
 * applies it into its own buffer.
 */
#include "engine/loudness.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/zarnel.h"

namespace engine {

namespace {

// Gains beyond this are no measurement but a damaged tag.
constexpr double kLargestGainDb = 60.0;

// Written only by zarnel_set_replaygain and read by loudness_mode and album_in_order_hint;
// levelling starts off.
std::atomic<int32_t> host_mode{static_cast<int32_t>(LoudnessMode::Off)};
std::atomic<bool> host_album_in_order{false};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The number the text starts with and what follows it.
std::optional<double> leading_number(std::string_view text, std::string_view& rest) {
  text = trimmed(text);
  // from_chars takes no plus sign; taggers write one before gains.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  // rest begins where from_chars stopped and is trimmed, so "-6.52 dB" leaves "dB" for the caller
  // to judge.
  rest = trimmed(std::string_view(end, static_cast<size_t>(text.data() + text.size() - end)));
  return value;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<double> parse_gain_db(std::string_view text) {
  std::string_view rest;
  const std::optional<double> gain = leading_number(text, rest);
  // Only an empty rest or "dB" in any case passes, so "-6.52 dB" gives -6.52 but "-6.52 LUFS"
  // gives nothing.
  if (!gain || !(rest.empty() || equal_ignoring_case(rest, "dB"))) return std::nullopt;
  if (std::abs(*gain) > kLargestGainDb) return std::nullopt;
  return gain;
}

std::optional<double> parse_peak(std::string_view text) {
  std::string_view rest;
  const std::optional<double> peak = leading_number(text, rest);
  if (!peak || !rest.empty() || *peak <= 0.0) return std::nullopt;
  return peak;
}

double gain_factor(double gain_db, std::optional<double> peak) {
  // For example, -6 dB gives about 0.501; +6 dB gives about 1.995, but a peak of 0.8 caps it at
  // 1/0.8 = 1.25.
  const double factor = std::pow(10.0, gain_db / 20.0);
  return peak ? std::min(factor, 1.0 / *peak) : factor;
}

LoudnessFactors loudness_factors(const LoudnessTags& tags) {
  auto factor = [](std::optional<double> gain, std::optional<double> peak) -> std::optional<double> {
    if (!gain) return std::nullopt;
    return gain_factor(*gain, peak);
  };
  const std::optional<double> track = factor(tags.track_gain_db, tags.track_peak);
  const std::optional<double> album = factor(tags.album_gain_db, tags.album_peak);
  LoudnessFactors factors;
  // A file with only album gain uses it for track too; with neither, both stay 1.
  factors.track = static_cast<float>(track.value_or(album.value_or(1.0)));
  factors.album = static_cast<float>(album.value_or(track.value_or(1.0)));
  return factors;
}

float chosen_factor(LoudnessMode mode, const TrackLoudness& track) {
  switch (mode) {
    case LoudnessMode::Off: return 1.0f;
    case LoudnessMode::Track: return track.factors.track;
    case LoudnessMode::Album: return track.factors.album;
    case LoudnessMode::Automatic: return track.album_in_order ? track.factors.album : track.factors.track;
  }
  // Reached only for a value outside the enum, which the range check before host_mode's store
  // keeps out.
  return 1.0f;
}

LoudnessMode loudness_mode() { return static_cast<LoudnessMode>(host_mode.load()); }

bool album_in_order_hint() { return host_album_in_order.load(); }

TrackLoudness loudness_of(const platform::File& file) {
  TrackLoudness loudness;
  loudness.factors = loudness_factors(read_loudness_tags(file));
  loudness.album_in_order = album_in_order_hint();
  return loudness;
}

const int16_t* GainStage::apply(const int16_t* pcm, int32_t samples, float factor) {
  // A factor of exactly 1 hands back the caller's pointer and leaves output_ alone; otherwise the
  // pointer returned lives until the next apply resizes output_.
  if (factor == 1.0f) return pcm;
  output_.resize(static_cast<size_t>(samples));
  // In double the product is exact, so each sample is the nearest to the
  // true scaled value.
  const double scale = factor;
  for (int32_t i = 0; i < samples; ++i) {
    const double scaled = std::nearbyint(pcm[i] * scale);
    // Clamping first keeps the narrowing cast inside int16 range, holding lifted samples at full
    // scale.
    output_[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
  }
  return output_.data();
}

}  // namespace engine

extern "C" int32_t zarnel_set_replaygain(int32_t mode, int32_t album_in_order) {
  using engine::LoudnessMode;
  // Modes outside 0..3 return 0 and change nothing; the two stores are separate, so a reader may
  // briefly pair the new mode with the old hint.
  if (mode < static_cast<int32_t>(LoudnessMode::Off) || mode > static_cast<int32_t>(LoudnessMode::Automatic))
    return 0;
  engine::host_mode.store(mode);
  engine::host_album_in_order.store(album_in_order != 0);
  return 1;
}
