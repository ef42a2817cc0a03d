#include "tools/prepare/true_peak.h"

#include <algorithm>
#include <cmath>

namespace prepare {

namespace {

constexpr int kPoints = 3;  // between two samples, at a quarter, a half and three quarters
constexpr int kCentre = TruePeak::kTaps / 2 - 1;
constexpr double kPi = 3.14159265358979323846;

struct Filter {
  // taps[p][m] weighs the m-th sample of a window for the point p + 1
  // quarters after the window's centre sample.
  std::array<std::array<float, TruePeak::kTaps>, kPoints> taps{};
  // The most the filter can give for samples of magnitude 1.
  float gain = 0.0F;
};

// A Hann-windowed sinc interpolator, each point's taps summing to 1.
Filter makeFilter() {
  Filter filter;
  const double halfWidth = TruePeak::kTaps / 2.0 + 0.5;
  for (int p = 0; p < kPoints; ++p) {
    const double offset = (p + 1) / 4.0;
    double sum = 0.0;
    std::array<double, TruePeak::kTaps> taps{};
    for (int m = 0; m < TruePeak::kTaps; ++m) {
      const double t = m - kCentre - offset;
      const double sinc = std::sin(kPi * t) / (kPi * t);
      taps[m] = sinc * 0.5 * (1.0 + std::cos(kPi * t / halfWidth));
      sum += taps[m];
    }
    float absolute = 0.0F;
    for (int m = 0; m < TruePeak::kTaps; ++m) {
      filter.taps[p][m] = static_cast<float>(taps[m] / sum);
      absolute += std::abs(filter.taps[p][m]);
    }
    filter.gain = std::max(filter.gain, absolute);
  }
  return filter;
}

const Filter& filter() {
  static const Filter made = makeFilter();
  return made;
}

}  // namespace

void TruePeak::add(const int16_t* samples, int32_t frames, int32_t channels) {
  if (channels <= 0 || frames <= 0) return;
  if (static_cast<int32_t>(channels_.size()) != channels) channels_.assign(static_cast<size_t>(channels), {});
  const Filter& interpolator = filter();
  constexpr float kScale = 1.0F / 32768.0F;
  line_.resize(kTaps - 1 + static_cast<size_t>(frames));
  for (int32_t c = 0; c < channels; ++c) {
    Channel& channel = channels_[static_cast<size_t>(c)];
    std::copy(channel.history.begin(), channel.history.end(), line_.begin());
    float highest = 0.0F;
    for (int32_t i = 0; i < frames; ++i) {
      const float value = static_cast<float>(samples[i * channels + c]) * kScale;
      line_[kTaps - 1 + static_cast<size_t>(i)] = value;
      highest = std::max(highest, std::abs(value));
    }
    samplePeak_ = std::max(samplePeak_, highest);
    for (float value : channel.history) highest = std::max(highest, std::abs(value));
    // Between its samples no window of this block can pass the peak so far.
    if (highest * interpolator.gain > std::max(samplePeak_, interpolatedPeak_)) {
      float peak = interpolatedPeak_;
      for (int32_t i = 0; i < frames; ++i) {
        const float* window = line_.data() + i;
        for (int p = 0; p < kPoints; ++p) {
          float sum = 0.0F;
          for (int m = 0; m < kTaps; ++m) sum += window[m] * interpolator.taps[p][m];
          peak = std::max(peak, std::abs(sum));
        }
      }
      interpolatedPeak_ = peak;
    }
    std::copy(line_.end() - (kTaps - 1), line_.end(), channel.history.begin());
  }
}

double TruePeak::peak() const { return std::max(samplePeak_, interpolatedPeak_); }

}  // namespace prepare
