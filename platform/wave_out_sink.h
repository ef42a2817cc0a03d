// The backends behind WaveOut: each pulls the queued PCM from the device
// at its own pace and takes it somewhere.
#pragma once

#include <memory>
#include <string>

#include "platform/wave_out.h"

namespace platform {

class WaveSink {
 public:
  virtual ~WaveSink() = default;
  // Starts pulling from `device`; false when the backend cannot play.
  virtual bool start(WaveOut& device) = 0;
  // Stops pulling; no pull() runs after it returns.
  virtual void stop() = 0;
  // Sample frames pulled from the device but not heard yet (what the
  // backend's own buffers still hold).
  virtual int64_t unheard_frames() const { return 0; }
  // Told by WaveOut::pull, before it looks at unheard_frames(), how many
  // frames the backend has just taken (0 when there was nothing to take).
  virtual void took_frames(int64_t /*frames*/) {}
};

// The real sound device through SDL2.
std::unique_ptr<WaveSink> make_sdl_sink();

// Plays nothing (empty path) or appends every byte it plays to the file at
// `capture_path`, at `speed` times real time (0: as fast as buffers come).
std::unique_ptr<WaveSink> make_paced_sink(const std::string& capture_path, double speed);

}  // namespace platform
