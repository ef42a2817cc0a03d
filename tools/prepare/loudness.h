// The loudness of tracks and albums after EBU R128, as ReplayGain 2.0
// states it: the gain that brings a track (or an album as a whole) to
// -18 LUFS, and its peak. A track is decoded by the engine, as it will be
// played, and measured on the thread that asks.
#pragma once

#include <ebur128.h>

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

#include "tools/prepare/true_peak.h"

namespace prepare {

// The loudness level ReplayGain 2.0 brings everything to.
constexpr double kReferenceLoudness = -18.0;

// What a track's measure keeps: its loudness and peak, and the library's
// record of it, which an album's loudness is taken from.
class TrackLoudness {
 public:
  TrackLoudness();
  ~TrackLoudness();
  TrackLoudness(TrackLoudness&&) noexcept;
  TrackLoudness& operator=(TrackLoudness&&) noexcept;

  // Decodes and measures `path`; false when the engine could not decode it
  // or `stopping` became true on the way.
  bool measure(const QByteArray& localPath, const std::atomic<bool>& stopping);

  bool measured() const { return state_ != nullptr; }
  // The integrated loudness in LUFS; not finite for silence.
  double loudness() const;
  // The true peak (four times oversampled), 1.0 at full scale.
  double peak() const { return peak_; }

  ebur128_state* state() const { return state_.get(); }

 private:
  struct Release {
    void operator()(ebur128_state* state) const;
  };
  std::unique_ptr<ebur128_state, Release> state_;
  double peak_ = 0.0;
};

// The integrated loudness of tracks played one after the other, as one
// programme; not finite when none holds sound.
double albumLoudness(const std::vector<const TrackLoudness*>& tracks);

// The gain in dB that brings `loudness` to the reference.
inline double gainFor(double loudness) { return kReferenceLoudness - loudness; }

}  // namespace prepare
