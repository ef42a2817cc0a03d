/*
 * Measures a track's EBU R128 integrated loudness and true peak. The engine decodes the file to
 * 16-bit PCM and hands each block to takePcm, which feeds both a libebur128 state and a TruePeak.
 * TrackLoudness keeps that state after a successful measure, so albumLoudness can combine the kept
 * states of several tracks as one programme.
 */
#include "tools/prepare/loudness.h"

#include <QFile>

#include <cmath>

#include "engine/zarnel.h"

namespace prepare {

namespace {

// The integrated loudness; the true peak, which ReplayGain 2.0 taggers
// give by default, is measured beside it (true_peak.h), at a fraction of
// the library's cost.
constexpr int kModes = EBUR128_MODE_I;

// Passed to the decode callback through its void pointer; it holds the state until measure takes
// ownership of it.
struct Measuring {
  ebur128_state* state = nullptr;
  TruePeak* peak = nullptr;
  const std::atomic<bool>* stopping = nullptr;
  bool failed = false;
};

extern "C" int32_t takePcm(void* context, const int16_t* samples, int32_t frames, int32_t channels,
                           int32_t rate) {
  auto& measuring = *static_cast<Measuring*>(context);
  // Checked on each block, so a stop takes effect within one block; it returns the same 1 as the
  // failure paths below.
  if (measuring.stopping->load(std::memory_order_relaxed)) return 1;
  const auto wantedChannels = static_cast<unsigned>(channels);
  const auto wantedRate = static_cast<unsigned long>(rate);
  // The state is created on the first block, because the channel count and rate are known only
  // then.
  if (!measuring.state) {
    measuring.state = ebur128_init(wantedChannels, wantedRate, kModes);
    if (!measuring.state) {
      measuring.failed = true;
      return 1;
    }
  } else if (measuring.state->channels != wantedChannels || measuring.state->samplerate != wantedRate) {
    // A stream that changes its format on the way goes on being measured
    // in the new one.
    const int changed = ebur128_change_parameters(measuring.state, wantedChannels, wantedRate);
    if (changed != EBUR128_SUCCESS && changed != EBUR128_ERROR_NO_CHANGE) {
      measuring.failed = true;
      return 1;
    }
  }
  if (ebur128_add_frames_short(measuring.state, samples, static_cast<size_t>(frames)) != EBUR128_SUCCESS) {
    measuring.failed = true;
    return 1;
  }
  measuring.peak->add(samples, frames, channels);
  return 0;
}

}  // namespace

void TrackLoudness::Release::operator()(ebur128_state* state) const { ebur128_destroy(&state); }

TrackLoudness::TrackLoudness() = default;
TrackLoudness::~TrackLoudness() = default;
TrackLoudness::TrackLoudness(TrackLoudness&&) noexcept = default;
TrackLoudness& TrackLoudness::operator=(TrackLoudness&&) noexcept = default;

bool TrackLoudness::measure(const QByteArray& localPath, const std::atomic<bool>& stopping) {
  Measuring measuring;
  measuring.stopping = &stopping;
  TruePeak peak;
  measuring.peak = &peak;
  const int32_t result = zarnel_decode_pcm(localPath.constData(), takePcm, &measuring);
  // Wrapped before any check, so the state is destroyed on every failure path.
  std::unique_ptr<ebur128_state, Release> state(measuring.state);
  if (result != 0 || measuring.failed || !state) return false;
  state_ = std::move(state);
  peak_ = peak.peak();
  return true;
}

double TrackLoudness::loudness() const {
  // Stays -HUGE_VAL when there is no state, or when the library gives no value, as for silence.
  double loudness = -HUGE_VAL;
  if (state_) ebur128_loudness_global(state_.get(), &loudness);
  return loudness;
}

double albumLoudness(const std::vector<const TrackLoudness*>& tracks) {
  std::vector<ebur128_state*> states;
  for (const TrackLoudness* track : tracks) {
    // Tracks that were not measured are left out, so an album's loudness comes from its measured
    // tracks only.
    if (track->measured()) states.push_back(track->state());
  }
  double loudness = -HUGE_VAL;
  if (!states.empty()) ebur128_loudness_global_multiple(states.data(), states.size(), &loudness);
  return loudness;
}

}  // namespace prepare
