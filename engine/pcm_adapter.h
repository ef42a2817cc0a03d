// The device plays the format of a playback's first frame. Joined files
// can change the channel count or the sampling rate later on; their
// granules are brought to the device's format here (channels duplicated or
// averaged, the rate converted by linear interpolation), so that music is
// never played at the wrong speed or into the wrong channel layout.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

class PcmAdapter {
 public:
  // A new playback on a device of this rate and channel count.
  void reset(int32_t device_rate, int32_t device_channels);

  // One granule of `frames` sample frames of `channels` channels at
  // `rate`, interleaved. Returns the PCM to send to the device: `pcm`
  // itself when the format matches, else the adapted samples.
  const int16_t* adapt(const int16_t* pcm, int32_t frames, int32_t channels, int32_t rate, int32_t& bytes);

 private:
  int32_t device_rate_ = 0;
  int32_t device_channels_ = 0;
  // Rate conversion: where the next output sample lies, in input samples
  // of the granule to come (-1 is the last granule's last sample, kept in
  // previous_).
  int32_t input_rate_ = 0;
  double position_ = 0.0;
  int16_t previous_[2] = {};
  std::vector<int16_t> channels_matched_;
  std::vector<int16_t> output_;
};

}  // namespace engine
