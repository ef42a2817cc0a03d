#include "tools/terminal_player.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/zarnel.h"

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

void restore_terminal() {
  if (!terminal.raw) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
  terminal.raw = false;
  if (isatty(STDOUT_FILENO)) std::fputs("\n", stdout);
  std::fflush(stdout);
}

void on_interrupt(int) { interrupted.store(true); }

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
  std::string line = clock_text(samples / rate) + " / " + clock_text(figures.total_samples / rate) +
                     " [" + bar + "] vol " + std::to_string(volume);
  if (paused) line += "  PAUSE";
  return line;
}

// Returns the key pressed within `wait_ms`, or 0.
int next_key(int wait_ms) {
  if (!terminal.raw) {
    poll(nullptr, 0, wait_ms);
    return 0;
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, wait_ms) <= 0) return 0;
  unsigned char key = 0;
  return ::read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
}

}  // namespace

int play_file() {
  StreamFigures figures = stream_figures();
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  take_keys();
  bool redraw = isatty(STDOUT_FILENO);

  int volume = kMaxVolume;
  bool paused = false;
  if (playmp3(0) == 0) {
    // The engine has said why in its box; say what to do instead.
    restore_terminal();
    std::fputs("zarnel-play: no sound device could be opened; ZARNEL_AUDIO=null plays silently, "
               "--decode OUT writes the PCM\n", stderr);
    closemp3(0);
    return 1;
  }
  int since_line = kPlainLineMs;
  bool quit = false;
  while (!quit && !interrupted.load()) {
    switch (next_key(kRefreshMs)) {
      case ' ':
        paused = playmp3(0) == 1;
        break;
      case 'f':
        forwardmp3(0);
        break;
      case 'r':
        reversemp3(0);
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
      case 'q':
        quit = true;
        break;
      default:
        break;
    }
    std::string word = status();
    if (word == "STOP") break;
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
  stopmp3(0);
  closemp3(0);
  restore_terminal();
  if (redraw && !terminal.raw) std::fputs("\n", stdout);
  return interrupted.load() ? 130 : 0;
}

}  // namespace zarnel_play
