// The sound path as a listener meets it: a private sound server for this
// process (scripts/sound-server: PulseAudio, or PipeWire through
// pipewire-pulse), recordings of what its sink plays,
// taken from the sink's monitor, and a recording read back as pieces of
// the PCM it should hold.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/program.h"

namespace sound {

using Clock = std::chrono::steady_clock;

// The private server is PipeWire's (through pipewire-pulse) rather than
// PulseAudio; call it before start_server().
void use_pipewire();
// "PulseAudio" or "PipeWire".
std::string server_name();

// Starts the private server and points this process's sound devices, and
// every program it starts, at it; call it before SDL's audio is first
// started.
// "" once the server answers, otherwise why it cannot run.
std::string start_server();

// Kills the server at once (SIGKILL, as a crash would); start_server()
// then starts it again on the same socket, without the sinks.
void kill_server();

// Makes the null sink of this rate and channel count the server's default,
// loading it the first time, so that a device opened now plays into it
// unconverted. False when the server refuses.
bool select_sink(int rate, int channels);

// A program to start with `environment` (NAME=value) over this process's;
// it reaches the server as this process does, and ends with it at the
// latest. Its standard error is appended to `error_path`, and its
// standard output to `output_path` (or dropped).
fixtures::Launch program_launch(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment,
                                const std::string& error_path = "/dev/null",
                                const std::string& output_path = "");

// Playback streams open at the server (an open SDL device is one); -1 when
// the server cannot be asked.
int open_streams();
// The media names of the playback streams open at the server, as the
// desktop's mixer lists them.
std::vector<std::string> stream_names();

// Records what the sink of this format plays, from construction until
// destruction, with the time each piece arrives.
class Recording {
 public:
  Recording(int rate, int channels);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Waits (bounded) until the recorder delivers: the monitor sends
  // silence while nothing plays, so from then on nothing is missed.
  bool wait_running();
  std::vector<int16_t> samples() const;
  int64_t frames() const;
  // True when the last `frames` frames recorded are silence.
  bool ends_in_silence(int64_t frames) const;
  // The frames the sink had played by `when`, on the sink's own clock: the
  // line through the pieces that arrived with the least delay.
  double frames_played_by(Clock::time_point when) const;

 private:
  // A piece of the recording as it arrives.
  void take(std::string_view piece);

  int rate_;
  int channels_;
  std::unique_ptr<fixtures::Program> recorder_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> bytes_;
  // Arrival time and frames recorded by then, per piece read.
  std::vector<std::pair<Clock::time_point, int64_t>> arrivals_;
};

// One stretch of a recording: `frames` frames from frame `at` of the
// recording that equal reference `source` from its frame `from`, or, with
// `source` -1, sound that is in no reference. Between pieces the
// recording is silent.
struct Piece {
  int64_t at = 0;
  int source = 0;
  int64_t from = 0;
  int64_t frames = 0;
};

// The recording read as pieces of the references (all interleaved, with
// the same channel count); a piece stays within one reference.
std::vector<Piece> pieces_of(const std::vector<int16_t>& recording,
                             const std::vector<std::vector<int16_t>>& references, int channels);

// (from, frames) per piece, from -1 for sound in no reference: what was
// heard, in order, without where.
std::vector<std::pair<int64_t, int64_t>> heard_spans(const std::vector<Piece>& pieces);

// A readable account, e.g. "silence 812, [0, 15718), silence 453,
// [15916, 67392), silence 2210 (frames)"; pieces of a second reference
// and on are marked "#1 [0, 1152)" and so on.
std::string describe(const std::vector<Piece>& pieces, int64_t recorded_frames);

}  // namespace sound
