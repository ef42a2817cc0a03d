// The wave-output device. Result codes follow the multimedia convention
// the engine was designed against: 0 success, 12 handle busy, 33 buffers
// still playing.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;

constexpr int32_t kMmNoError = 0;
constexpr int32_t kMmError = 1;
constexpr int32_t kMmBadDeviceId = 2;
constexpr int32_t kMmHandleBusy = 12;
constexpr int32_t kWaveStillPlaying = 33;

// Per-channel volume on the mapper identifier: left level in the low 16
// bits, right level in the high 16 bits (0xFFFF full). It applies to every
// device opened through the mapper, whether or not one is open now.
int32_t wave_out_set_volume(uint32_t device_id, uint32_t volume_word);
uint32_t wave_out_mapper_volume();

}  // namespace platform
