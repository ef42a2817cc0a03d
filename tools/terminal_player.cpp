#include "tools/terminal_player.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/zarnel.h"
#include "tools/engine_messages.h"

namespace zarnel_play {

namespace {

constexpr int kBarWidth = 30;
constexpr int kVolumeStep = 16;
constexpr int kMaxVolume = 255;
constexpr int kRefreshMs = 200;
// Plain progress lines (output not a terminal) come this often.
constexpr int kPlainLineMs = 1000;

// What the terminal looked like before the player took its keys; restored
// on every way out, Ctrl-C and engine-ended processes included.
struct TerminalState {
  bool raw = false;
  termios saved{};
};
TerminalState terminal;
std::atomic<bool> interrupted{false};
// Set while the player waits in an engine call that may take long (the
// frame search through a file that holds none): a signal then ends the
// player at once rather than after the call.
std::atomic<bool> in_engine_call{false};

void restore_terminal() {
  if (!terminal.raw) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
  terminal.raw = false;
  if (isatty(STDOUT_FILENO)) std::fputs("\n", stdout);
  std::fflush(stdout);
}

void on_interrupt(int) {
  interrupted.store(true);
  if (!in_engine_call.load()) return;
  // Only what is safe in a signal handler: the terminal as it was, the
  // progress line ended, and out.
  if (terminal.raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
    if (isatty(STDOUT_FILENO)) (void)!::write(STDOUT_FILENO, "\n", 1);
  }
  _exit(130);
}

// Runs an engine call that a signal may cut short.
template <typename Call>
auto interruptible(Call call) {
  in_engine_call.store(true);
  auto result = call();
  in_engine_call.store(false);
  return result;
}

void take_keys() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &terminal.saved) != 0) return;
  termios raw = terminal.saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminal.raw = true;
  std::atexit(restore_terminal);
}

std::string engine_text(int32_t (*fill)(char*), size_t size) {
  std::string buffer(size, ' ');
  buffer.back() = '\0';
  fill(buffer.data());
  buffer.resize(std::strlen(buffer.c_str()));
  // The engine leaves the buffer as it was while a stop runs.
  size_t end = buffer.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : buffer.substr(0, end + 1);
}

std::string status() { return engine_text(statusmp3, 10); }

long position_samples() {
  std::string text(255, ' ');
  text.back() = '\0';
  positionmp3(0, text.data());
  size_t comma = text.find(',');
  return comma == std::string::npos ? -1 : std::atol(text.c_str() + comma + 1);
}

struct StreamFigures {
  long rate = 0;
  long total_samples = 0;
};

// "mode,rate,version,layer,bitrate,length"
StreamFigures stream_figures() {
  std::string info = engine_text(infomp3, 255);
  StreamFigures figures;
  size_t first = info.find(',');
  size_t last = info.rfind(',');
  if (first == std::string::npos || last == first) return figures;
  figures.rate = std::atol(info.c_str() + first + 1);
  figures.total_samples = std::atol(info.c_str() + last + 1);
  return figures;
}

std::string clock_text(long seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld", seconds / 60, seconds % 60);
  return text;
}

std::string progress_line(const StreamFigures& figures, long samples, bool paused, int volume) {
  long rate = std::max(figures.rate, 1L);
  long total = std::max(figures.total_samples, 1L);
  samples = std::clamp(samples, 0L, total);
  int filled = static_cast<int>(static_cast<long long>(samples) * kBarWidth / total);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarWidth, '-');
  std::string line = clock_text(samples / rate) + " / " + clock_text(figures.total_samples / rate) + " [" +
                     bar + "] vol " + std::to_string(volume);
  if (paused) line += "  PAUSE";
  return line;
}

// Keys of the player; arrows arrive as escape sequences.
enum Key : int {
  kNoKey = 0,
  kLeft = 256,
  kRight,
  kUp,
  kDown,
};

// Returns the key pressed within `wait_ms`, or kNoKey.
int next_key(int wait_ms) {
  if (!terminal.raw) {
    poll(nullptr, 0, wait_ms);
    return kNoKey;
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, wait_ms) <= 0) return kNoKey;
  unsigned char key = 0;
  if (::read(STDIN_FILENO, &key, 1) != 1) return kNoKey;
  if (key != 0x1B) return key;
  // ESC [ A..D: the arrow keys; the rest of a sequence arrives at once.
  unsigned char sequence[2] = {};
  if (poll(&input, 1, 20) <= 0 || ::read(STDIN_FILENO, &sequence[0], 1) != 1 || sequence[0] != '[')
    return kNoKey;
  if (poll(&input, 1, 20) <= 0 || ::read(STDIN_FILENO, &sequence[1], 1) != 1) return kNoKey;
  switch (sequence[1]) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    default: return kNoKey;
  }
}

// Seeks `delta_ms` from the place being heard (not before the start).
void seek_by(const StreamFigures& figures, long delta_ms) {
  const long samples = std::max(position_samples(), 0L);
  const long heard_ms =
      figures.rate > 0 ? static_cast<long>(static_cast<long long>(samples) * 1000 / figures.rate) : 0;
  zarnel_seek(static_cast<int32_t>(std::clamp<long>(heard_ms + delta_ms, 0, INT32_MAX)));
}

// What the user asked for when a file's playback ended, or that the sound
// device was lost under it.
enum class Next { Following, Previous, Quit, DeviceLost };

// The line that names the file starting, when there are several.
void announce(const std::vector<std::string>& files, size_t index, bool redraw) {
  if (files.size() < 2) return;
  if (redraw) std::fputs("\r\033[K", stdout);
  std::printf("[%zu/%zu] %s\n", index + 1, files.size(), files[index].c_str());
  std::fflush(stdout);
}

// The sound mixer lists the stream under the file's name, less its folder
// and its extension.
void name_stream(const std::string& file) {
  std::string name = file.substr(file.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  zarnel_set_media_name(name.c_str(), nullptr);
}

// Plays files[index], which is open, with the files after it queued at
// the engine one by one, each as soon as the last has been taken, so that
// each follows the last without a gap; `index` follows the file heard.
Next play_open_file(const std::vector<std::string>& files, size_t& index, int& volume, bool redraw) {
  StreamFigures figures = stream_figures();
  int32_t switches = zarnel_queue_switches();
  size_t queued = index;  // the last file handed to the engine
  bool queue_refused = false;
  // A file the engine cannot open is left to be reached (and reported)
  // when the playback before it has ended.
  auto queue_following = [&] {
    if (queue_refused || queued + 1 >= files.size() || zarnel_queue_waiting()) return;
    if (zarnel_queue_next(files[queued + 1].c_str())) {
      ++queued;
    } else {
      queue_refused = true;
    }
  };
  // The engine tells when a queued file has begun to sound.
  auto follow_switch = [&] {
    for (const int32_t now = zarnel_queue_switches(); switches != now; ++switches) {
      ++index;
      announce(files, index, redraw);
      name_stream(files[index]);
      figures = stream_figures();
    }
    queue_following();
  };
  queue_following();
  bool paused = false;
  int since_line = kPlainLineMs;
  Next next = Next::Following;
  for (;;) {
    if (interrupted.load()) return Next::Quit;
    switch (next_key(kRefreshMs)) {
      case ' ': paused = playmp3(0) == 1; break;
      case 'f': forwardmp3(0); break;
      case 'r': reversemp3(0); break;
      case kRight: seek_by(figures, 10'000); break;
      case kLeft: seek_by(figures, -10'000); break;
      case kUp: seek_by(figures, 60'000); break;
      case kDown: seek_by(figures, -60'000); break;
      case 'n':
        next = Next::Following;
        stopmp3(0);
        break;
      case 'p':
        next = Next::Previous;
        stopmp3(0);
        break;
      case '+':
      case '=':
        volume = std::min(volume + kVolumeStep, kMaxVolume);
        setvolumemp3(volume, volume);
        break;
      case '-':
        volume = std::max(volume - kVolumeStep, 0);
        setvolumemp3(volume, volume);
        break;
      case 'q': stopmp3(0); return Next::Quit;
      default: break;
    }
    if (status() == "STOP") {
      // A switch heard just before the end or the key counts.
      follow_switch();
      return zarnel_device_lost() >= 0 ? Next::DeviceLost : next;
    }
    follow_switch();
    long samples = position_samples();
    if (samples < 0) continue;
    std::string line = progress_line(figures, samples, paused, volume);
    if (redraw) {
      std::printf("\r%s\033[K", line.c_str());
      std::fflush(stdout);
    } else if ((since_line += kRefreshMs) >= kPlainLineMs) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      since_line = 0;
    }
  }
}

}  // namespace

int play_files(const std::vector<std::string>& files, bool (*open)(const std::string&)) {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  take_keys();
  const bool redraw = isatty(STDOUT_FILENO);

  int volume = kMaxVolume;
  int status = 0;
  for (size_t i = 0; i < files.size();) {
    if (interrupted.load()) break;
    if (!interruptible([&] { return open(files[i]); })) {
      status = 1;
      ++i;
      continue;
    }
    announce(files, i, redraw);
    name_stream(files[i]);
    if (!interruptible(start_playback)) {
      closemp3(0);
      restore_terminal();
      return 1;
    }
    const Next next = play_open_file(files, i, volume, redraw);
    stopmp3(0);
    closemp3(0);
    if (next == Next::DeviceLost) {
      // Playing on would only run the progress line in silence.
      if (redraw) std::fputs("\r\033[K", stdout);
      std::fflush(stdout);
      const int32_t lost_at_ms = zarnel_device_lost();
      if (lost_at_ms == 0) {
        // Nothing was heard: the sound server accepted the device but did
        // not answer, or went away at once.
        std::fprintf(stderr,
                     "zarnel-play: no sound device could be opened (the sound server did not answer); "
                     "ZARNEL_AUDIO=null plays silently, --decode OUT FILE writes the PCM\n");
      } else {
        std::fprintf(stderr, "zarnel-play: the sound device was lost at %s of %s; stopping\n",
                     clock_text(lost_at_ms / 1000).c_str(), files[i].c_str());
      }
      status = 1;
      break;
    }
    if (next == Next::Quit) break;
    if (next == Next::Previous) {
      i = i > 0 ? i - 1 : 0;
    } else {
      ++i;
    }
  }
  restore_terminal();
  if (redraw && !terminal.raw) std::fputs("\n", stdout);
  return interrupted.load() ? 130 : status;
}

}  // namespace zarnel_play
