/*
 * Runs one private sound server per test process, gives it a null sink for each rate and channel
 * count, records that sink's monitor with parec, and splits a recording into the stretches of
 * reference sound it holds. start_server sets PULSE_SERVER and SDL_AUDIODRIVER, so it must run
 * before pactl, parec or any player is started; use_pipewire only counts if called before it. A
 * Recording listens on the monitor of the sink that select_sink makes for the same rate and
 * channels. The file-level server object carries the process, its folder and the sinks already
 * loaded, across all tests.
 */
#include "sound/recording.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "support/build_tree.h"
#include "support/playback_support.h"
#include "support/program.h"

namespace sound {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The message at the end of start_server states 20 s, so the two go together.
constexpr auto kServerAnswerBound = 20s;
constexpr auto kRecorderBound = 10s;
// A program asked to end is given this long.
constexpr auto kEndBound = 10s;

// Gives the last non-empty line, or an empty string when the file is missing or blank; used to
// pass on the server's own reason for failing.
std::string last_line(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

// For 44100 and 2 this gives sink_44100_2; Recording appends ".monitor" to the same name, so both
// must build it here.
std::string sink_name(int rate, int channels) {
  return "sink_" + std::to_string(rate) + "_" + std::to_string(channels);
}

// The private server of this process, ended when the process ends (after
// the engine has stopped any playback at exit).
struct Server {
  // Null while no server runs; start_server treats a non-null process as already started.
  std::unique_ptr<fixtures::Program> process;
  std::string dir;
  // Taken by kill_server and select_sink so the sink set and the process change together.
  std::mutex mutex;
  // Sinks loaded into the running server, so each is loaded once; they go with the server and are
  // cleared by kill_server.
  std::set<std::string> sinks;
  bool pipewire = false;

  // Runs at static destruction: ends the server, then removes its folder with the log and the
  // pactl listings.
  ~Server() {
    if (process) process->end(kEndBound);
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};
Server server;

}  // namespace

// Output goes to /dev/null unless a path is given; appending lets several launches share one log.
fixtures::Launch program_launch(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment, const std::string& error_path,
                                const std::string& output_path) {
  return {.argv = argv,
          .environment = environment,
          .output_file = output_path.empty() ? "/dev/null" : output_path,
          .error_file = error_path,
          .append_to_files = true,
          .end_with_this_process = true};
}

void use_pipewire() { server.pipewire = true; }

std::string server_name() { return server.pipewire ? "PipeWire" : "PulseAudio"; }

// Returns an empty string on success or when a server already runs, otherwise the reason it could
// not start.
std::string start_server() {
  if (server.process) return "";
  const std::vector<std::string> needed =
      server.pipewire ? std::vector<std::string>{"pipewire",    "wireplumber", "pipewire-pulse",
                                                 "dbus-daemon", "pactl",       "parec"}
                      : std::vector<std::string>{"pulseaudio", "pactl", "parec"};
  if (!fixtures::programs_available(needed)) {
    std::string names;
    for (const std::string& name : needed) names += (names.empty() ? "" : ", ") + name;
    return "one of " + names + " is missing (scripts/bootstrap installs them)";
  }
  // The folder is made once and kept after kill_server, so a restarted server reuses it.
  if (server.dir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "zarnel-sound-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why the writable pattern.data() is passed.
    if (mkdtemp(pattern.data()) == nullptr) return "no temporary folder for the server";
    server.dir = pattern;
  }
  const std::string log = server.dir + "/server.log";
  // SDL reaches the server through libpulse, which reads PULSE_SERVER; so
  // do pactl, parec and the programs the tests start.
  setenv("PULSE_SERVER", ("unix:" + server.dir + "/server/pulse/native").c_str(), 1);
  // Set in this process before any child starts, so every program launched later inherits both.
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  std::vector<std::string> command{fixtures::source_path("scripts/sound-server"), server.dir + "/server"};
  // The flag goes right after the script, ahead of the folder argument.
  if (server.pipewire) command.insert(command.begin() + 1, "--pipewire");
  server.process = std::make_unique<fixtures::Program>(program_launch(command, {}, log));
  const auto deadline = Clock::now() + kServerAnswerBound;
  while (Clock::now() < deadline) {
    // Checked before asking pactl, so a server that died reports its log line instead of waiting
    // out the bound.
    if (!server.process->running()) {
      server.process.reset();
      const std::string said = last_line(log);
      return server_name() + " cannot start" + (said.empty() ? std::string() : ": " + said);
    }
    if (fixtures::run_program({"pactl", "info"}, "/dev/null")) return "";
    std::this_thread::sleep_for(50ms);
  }
  server.process->end(kEndBound);
  server.process.reset();
  return server_name() + " did not answer within 20 s";
}

// Kills the server outright; clearing the sinks makes the next select_sink load them again in a
// restarted server.
void kill_server() {
  std::lock_guard lock(server.mutex);
  if (!server.process) return;
  server.process->kill();
  server.process.reset();
  server.sinks.clear();
}

// Loads the null sink only the first time for a rate and channel pair, but makes it the default on
// every call, so players that pick no device play into it.
bool select_sink(int rate, int channels) {
  std::lock_guard lock(server.mutex);
  const std::string name = sink_name(rate, channels);
  if (!server.sinks.count(name)) {
    if (!fixtures::run_program(
            {"pactl", "load-module", "module-null-sink", "sink_name=" + name, "format=s16le",
             "rate=" + std::to_string(rate), "channels=" + std::to_string(channels)},
            "/dev/null")) {
      return false;
    }
    server.sinks.insert(name);
  }
  return fixtures::run_program({"pactl", "set-default-sink", name}, "/dev/null");
}

// One line of the short listing per stream playing into the server; -1 when pactl fails.
int open_streams() {
  const std::string listing = server.dir + "/sink-inputs.txt";
  if (!fixtures::run_program({"pactl", "list", "short", "sink-inputs"}, listing)) return -1;
  std::ifstream in(listing);
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) ++count;
  }
  return count;
}

// From a line such as media.name = "Tone" this takes Tone; empty when pactl fails.
std::vector<std::string> stream_names() {
  const std::string listing = server.dir + "/sink-input-names.txt";
  std::vector<std::string> names;
  if (!fixtures::run_program({"pactl", "list", "sink-inputs"}, listing)) return names;
  std::ifstream in(listing);
  const std::string key = "media.name = \"";
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(key);
    // The find test comes first, so back() is never reached on an empty line.
    if (at == std::string::npos || line.back() != '"') continue;
    names.push_back(line.substr(at + key.size(), line.size() - at - key.size() - 1));
  }
  return names;
}

Recording::Recording(int rate, int channels) : rate_(rate), channels_(channels) {
  // 10 ms pieces: the arrival times place the sound finely in time.
  fixtures::Launch parec = program_launch(
      {"parec", "--device=" + sink_name(rate, channels) + ".monitor", "--format=s16le",
       "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels), "--latency-msec=10"},
      {});
  // With no output file, parec's bytes are handed to take piece by piece through on_output.
  parec.output_file.clear();
  parec.on_output = [this](std::string_view piece) { take(piece); };
  recorder_ = std::make_unique<fixtures::Program>(std::move(parec));
}

// Ending parec here stops take, which captures this, from being called while the object is torn
// down.
Recording::~Recording() { recorder_->end(kEndBound); }

// The time is read before the lock, so waiting on samples() or frames() does not delay it. Each
// arrival pairs that time with the whole frames received so far: at 2 channels, 1766 bytes count
// as 441 frames.
void Recording::take(std::string_view piece) {
  const Clock::time_point now = Clock::now();
  const size_t frame_bytes = static_cast<size_t>(channels_) * 2;
  std::lock_guard lock(mutex_);
  bytes_.insert(bytes_.end(), piece.begin(), piece.end());
  arrivals_.emplace_back(now, static_cast<int64_t>(bytes_.size() / frame_bytes));
}

// True once parec has delivered at least one whole frame within 10 s.
bool Recording::wait_running() {
  return playback_support::wait_until([this] { return frames() > 0; }, kRecorderBound);
}

// Only whole frames are copied; bytes of a frame still arriving are left out.
std::vector<int16_t> Recording::samples() const {
  std::lock_guard lock(mutex_);
  std::vector<int16_t> samples(bytes_.size() / (2 * channels_) * channels_);
  std::memcpy(samples.data(), bytes_.data(), samples.size() * 2);
  return samples;
}

int64_t Recording::frames() const {
  std::lock_guard lock(mutex_);
  return static_cast<int64_t>(bytes_.size() / (2 * channels_));
}

// True only if the last `frames` whole frames are exact zero bytes; too short a recording gives
// false. At 2 channels, 44100 frames need 176400 bytes.
bool Recording::ends_in_silence(int64_t frames) const {
  std::lock_guard lock(mutex_);
  const size_t bytes = static_cast<size_t>(frames) * 2 * channels_;
  const size_t whole = bytes_.size() / (2 * channels_) * (2 * channels_);
  if (whole < bytes) return false;
  return std::all_of(bytes_.begin() + static_cast<ptrdiff_t>(whole - bytes),
                     bytes_.begin() + static_cast<ptrdiff_t>(whole), [](uint8_t b) { return b == 0; });
}

// origin is the earliest time the sink's frame 0 can have played, in seconds after the first
// arrival. A first piece of 441 frames gives 0 - 0.01 = -0.01; a piece of 22491 frames at 0.5 s
// gives 0.5 - 0.51 = -0.01. One second after the first arrival that yields (1 + 0.01) * 44100 =
// 44541 frames.
double Recording::frames_played_by(Clock::time_point when) const {
  std::lock_guard lock(mutex_);
  if (arrivals_.empty()) return 0.0;
  // A piece arrives once the sink has played its last frame, or later when
  // this process is slow to read it: the earliest arrival for its count
  // gives the sink's clock.
  using Seconds = std::chrono::duration<double>;
  double origin = 1e300;
  for (const auto& [arrived, frames] : arrivals_) {
    origin = std::min(origin, Seconds(arrived - arrivals_.front().first).count() - double(frames) / rate_);
  }
  return (Seconds(when - arrivals_.front().first).count() - origin) * rate_;
}

namespace {

// One frame as a number, all channels together; 0 is silence.
std::vector<uint32_t> frames_of(const std::vector<int16_t>& samples, int channels) {
  // Mono keeps the sample; stereo puts the first channel in the low 16 bits and the second in the
  // high ones, so 0 means all silent.
  std::vector<uint32_t> frames(samples.size() / channels);
  for (size_t i = 0; i < frames.size(); ++i) {
    uint32_t value = static_cast<uint16_t>(samples[i * channels]);
    if (channels == 2) value |= uint32_t{static_cast<uint16_t>(samples[i * 2 + 1])} << 16;
    frames[i] = value;
  }
  return frames;
}

// Frames looked up together: long enough that music-like sound does not
// repeat them by chance.
constexpr size_t kKeyFrames = 8;

// The constants are the 64-bit FNV offset basis and prime; the caller must leave kKeyFrames frames
// from `at`.
uint64_t key_at(const std::vector<uint32_t>& frames, size_t at) {
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < kKeyFrames; ++i) hash = (hash ^ frames[at + i]) * 1099511628211ull;
  return hash;
}

}  // namespace

// References are indexed by every window of kKeyFrames frames; the recording is walked left to
// right, taking at each loud frame the longest exact run of any reference that starts there.
std::vector<Piece> pieces_of(const std::vector<int16_t>& recording,
                             const std::vector<std::vector<int16_t>>& references, int channels) {
  const std::vector<uint32_t> heard = frames_of(recording, channels);
  std::vector<std::vector<uint32_t>> wanted;
  // Where each run of kKeyFrames frames of sound stands in the references.
  std::vector<std::tuple<uint64_t, int, size_t>> index;
  for (const std::vector<int16_t>& reference : references) {
    const std::vector<uint32_t>& frames = wanted.emplace_back(frames_of(reference, channels));
    for (size_t at = 0; at + kKeyFrames <= frames.size(); ++at) {
      // All-silent windows are left out, or silence would match everywhere; reference silence is
      // recovered by the backward step instead.
      if (std::any_of(frames.begin() + at, frames.begin() + at + kKeyFrames,
                      [](uint32_t f) { return f != 0; })) {
        index.emplace_back(key_at(frames, at), int(wanted.size()) - 1, at);
      }
    }
  }
  // Sorted so lower_bound from (key, 0, 0) reaches every entry of a key, since sources and offsets
  // start at 0.
  std::sort(index.begin(), index.end());

  std::vector<Piece> pieces;
  size_t floor = 0;  // the end of the last piece
  size_t i = 0;
  while (i < heard.size()) {
    if (heard[i] == 0) {
      ++i;
      continue;
    }
    // The longest run of a reference that the sound from here equals.
    int best_source = -1;
    size_t best_from = 0, best_length = 0;
    // With fewer than kKeyFrames frames left there is no lookup, so the tail becomes foreign
    // sound.
    if (i + kKeyFrames <= heard.size()) {
      const uint64_t key = key_at(heard, i);
      for (auto it = std::lower_bound(index.begin(), index.end(), std::make_tuple(key, 0, size_t{0}));
           it != index.end() && std::get<0>(*it) == key; ++it) {
        const auto& [unused, source, from] = *it;
        const std::vector<uint32_t>& frames = wanted[source];
        size_t length = 0;
        while (i + length < heard.size() && from + length < frames.size() &&
               heard[i + length] == frames[from + length]) {
          ++length;
        }
        // Only a longer run replaces the best, so on a tie the lowest source and offset win; a
        // hash collision yields a short run and loses.
        if (length > best_length) best_source = source, best_from = from, best_length = length;
      }
    }
    // Three unknown loud frames in a row at 100 become one piece {100, -1, -1, 3}; a silent frame
    // between them starts a new piece.
    if (best_length < kKeyFrames) {
      // Sound that is in no reference: one piece with the sound next to it.
      if (!pieces.empty() && pieces.back().source < 0 &&
          pieces.back().at + pieces.back().frames == int64_t(i)) {
        ++pieces.back().frames;
      } else {
        pieces.push_back({int64_t(i), -1, -1, 1});
      }
      // Moving floor keeps a later match from stretching back over foreign sound.
      floor = ++i;
      continue;
    }
    // Silence in the reference just before this (a stream's own silent
    // start) was heard too, if the recording is silent there as well.
    const std::vector<uint32_t>& frames = wanted[best_source];
    size_t at = i, from = best_from;
    while (at > floor && from > 0 && heard[at - 1] == frames[from - 1]) --at, --from;
    const size_t length = best_length + (i - at);
    pieces.push_back({int64_t(at), best_source, int64_t(from), int64_t(length)});
    floor = i = at + length;
  }
  return pieces;
}

// Keeps each piece's reference offset, -1 for foreign sound, and length, dropping where it stands
// in the recording.
std::vector<std::pair<int64_t, int64_t>> heard_spans(const std::vector<Piece>& pieces) {
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (const Piece& piece : pieces) spans.emplace_back(piece.source < 0 ? -1 : piece.from, piece.frames);
  return spans;
}

// Pieces {10, 0, 0, 100} and {110, -1, -1, 5} in 200 recorded frames read "silence 10, [0, 100),
// foreign 5, silence 85 (frames)"; sources above 0 are prefixed "#k ".
std::string describe(const std::vector<Piece>& pieces, int64_t recorded_frames) {
  std::ostringstream text;
  int64_t end = 0;
  const char* separator = "";
  for (const Piece& piece : pieces) {
    if (piece.at > end) text << separator << "silence " << piece.at - end, separator = ", ";
    if (piece.source < 0) {
      text << separator << "foreign " << piece.frames;
    } else {
      text << separator;
      if (piece.source > 0) text << "#" << piece.source << " ";
      text << "[" << piece.from << ", " << piece.from + piece.frames << ")";
    }
    separator = ", ";
    end = piece.at + piece.frames;
  }
  if (recorded_frames > end) text << separator << "silence " << recorded_frames - end;
  text << " (frames)";
  return text.str();
}

}  // namespace sound
