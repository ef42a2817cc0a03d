// The backends behind WaveOut: each pulls the queued PCM from the device
// at its own pace and takes it somewhere.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/wave_out.h"

namespace platform {

class WaveSink {
 public:
  virtual ~WaveSink() = default;
  // Starts pulling from `device`; false when the backend cannot play.
  virtual bool start(WaveOut& device) = 0;
  // Waits at most `bound` until the backend plays: true once it does. A
  // backend whose start() accepted the device before its server answered
  // goes on connecting without the host; this is for a caller that wants
  // to know (a probe), off the host's thread.
  virtual bool wait_ready(std::chrono::milliseconds /*bound*/) { return true; }
  // Stops pulling; no pull() runs after it returns.
  virtual void stop() = 0;
  // Sample frames pulled from the device but not heard yet (what the
  // backend's own buffers still hold).
  virtual int64_t unheard_frames() const { return 0; }
  // Told by WaveOut::pull, before it looks at unheard_frames(), how many
  // frames the backend has just taken (0 when there was nothing to take).
  virtual void took_frames(int64_t /*frames*/) {}
  // Told by WaveOut, under its lock, as the host pauses, restarts and
  // resets the device (a reset before the buffers go back), for a backend
  // that holds sound of its own to stop it, go on, or drop it. A backend
  // that drops what it holds at a pause answers how many of the frames it
  // took were not heard: the device gives them to it again after the
  // restart.
  virtual int64_t pause_output() { return 0; }
  virtual void restart_output() {}
  virtual void discard_output() {}
  // True once the backend can play no more (its sound server went away).
  virtual bool lost() const { return false; }
};

// The desktop's sound server through libpulse.
std::unique_ptr<WaveSink> make_pulse_sink();

// The real sound device through SDL2.
std::unique_ptr<WaveSink> make_sdl_sink();

// Plays nothing (empty path) or appends every byte it plays to the file at
// `capture_path`, at `speed` times real time (0: as fast as buffers come).
std::unique_ptr<WaveSink> make_paced_sink(const std::string& capture_path, double speed);

}  // namespace platform
