/*
 * Keeps one process-wide volume word, settable only for the wave mapper; any other device id is
 * refused and the word is left unchanged.
 */
#include <atomic>

#include "platform/wave_out.h"

namespace platform {

namespace {
std::atomic<uint32_t> mapper_volume{0xFFFFFFFFu};
}

int32_t wave_out_set_volume(uint32_t device_id, uint32_t volume_word) {
  if (device_id != kWaveMapper) return kMmBadDeviceId;
  mapper_volume.store(volume_word);
  return kMmNoError;
}

uint32_t wave_out_mapper_volume() { return mapper_volume.load(); }

}  // namespace platform
