// The true peak of a signal: its highest level between the samples as well
// as at them, which a device's reconstruction filter or a later encoder
// brings out. The signal is interpolated four times oversampled, as EBU
// R128 measures it, but only where it could reach past the peak found so
// far: a bound on the filter's gain tells where it cannot, so most of a
// track costs no more than a comparison.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace prepare {

class TruePeak {
 public:
  // Interleaved signed 16-bit samples; a change of the channel count starts
  // each channel afresh.
  void add(const int16_t* samples, int32_t frames, int32_t channels);
  // 1.0 at full scale.
  double peak() const;

  // Taps of the interpolation filter for each point between two samples.
  static constexpr int kTaps = 16;

 private:
  struct Channel {
    std::array<float, kTaps - 1> history{};  // the last samples, oldest first
  };
  std::vector<Channel> channels_;
  std::vector<float> line_;  // one channel's history and new samples
  float samplePeak_ = 0.0F;
  float interpolatedPeak_ = 0.0F;
};

}  // namespace prepare
