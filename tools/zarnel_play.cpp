// zarnel-play: the command-line player and decoder built on the engine's
// exports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/zarnel.h"
#include "tools/display_player.h"
#include "tools/engine_messages.h"
#include "tools/terminal_player.h"

namespace {

// Printed whole by --help. The options it lists are parsed in main and command_display, so a
// change to one needs the same change in the other.
const char kUsage[] =
    "Usage: zarnel-play [OPTION] FILE...\n"
    "Play MPEG audio files (Layer III or Layer II) through the zarnel engine.\n"
    "\n"
    "  zarnel-play FILE...           play the files in turn with a progress line;\n"
    "                                keys: space pause/resume, f forward, r rewind\n"
    "                                (the engine's winds), Left/Right 10 s and\n"
    "                                Up/Down 60 s back and on, n next file,\n"
    "                                p previous file, + and - volume, q quit\n"
    "  zarnel-play --decode OUT FILE decode FILE as playback would and write the PCM\n"
    "                                (signed 16-bit little-endian, each frame in its\n"
    "                                own channel count) to OUT; - is standard output\n"
    "  zarnel-play --info FILE       print the engine's information string for FILE\n"
    "  zarnel-play --meter FILE      play FILE with the level meter in a small window\n"
    "  zarnel-play --spectrum FILE   play FILE with the spectrum in a small window\n"
    "  zarnel-play --karaoke SYLFILE FILE\n"
    "                                play FILE with the lyrics of the syllable file\n"
    "                                SYLFILE highlighted in a small window\n"
    "      with --snapshot PNG       (beside a display option) show no window and\n"
    "                                write the display's last frame to PNG at the end\n"
    "  zarnel-play --make-karaoke TEXT OUT\n"
    "                                write the syllable file OUT from TEXT: one\n"
    "                                syllable a line, its time in samples from the\n"
    "                                start of the stream, one blank, then its text (a\n"
    "                                text ending in / ends its lyric line)\n"
    "  zarnel-play --help            show this help\n"
    "\n"
    "Before FILE or a display option, --replaygain MODE levels the loudness from\n"
    "the files' ReplayGain tags, never past their peak: off, track (each file's\n"
    "own gain), album (its album's), or auto (the default: the album's gain when\n"
    "several files play in turn, the track's for a single file).\n"
    "\n"
    "A file that cannot be opened, is not a regular file (a pipe, device or\n"
    "socket) or holds no playable stream gives a one-line error and exit status\n"
    "1 (the other files still play). Sound goes to the sound server where one\n"
    "answers, else to SDL2 (ZARNEL_AUDIO=pulse or sdl chooses); without a sound\n"
    "device, ZARNEL_AUDIO=null plays at real-time pace without sound.\n";

// Why PATH cannot be read as a track or syllable file, or "" when it can.
// Only regular files are taken: opening a pipe would wait for a writer,
// and a device may never end. The test opens without blocking.
std::string refusal(const std::string& path) {
  struct stat info {};
  // O_NONBLOCK lets a pipe with no writer open at once instead of waiting, and O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A socket does not open at all; it is named as what it is.
  const bool known =
      fd >= 0 ? fstat(fd, &info) == 0 : stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
  if (fd >= 0) ::close(fd);
  // known is true when the opened file could be fstat-ed, or when a failed open is found by stat
  // to be a socket; any other failed open reads as unopenable.
  if (!known) return "cannot open the file";
  // The empty string is the one value callers treat as readable.
  if (S_ISREG(info.st_mode)) return "";
  // A folder opens read-only, so fstat reports it here and it gets its own reason.
  return S_ISDIR(info.st_mode) ? "is a folder, not a file" : "not a regular file (a pipe, device or socket)";
}

// Prints why PATH cannot be read, if it cannot; true when it can.
bool readable_file(const std::string& path) {
  // Used before any path reaches the engine: play, info, decode and the karaoke syllable file.
  const std::string why = refusal(path);
  if (!why.empty()) std::fprintf(stderr, "zarnel-play: %s: %s\n", path.c_str(), why.c_str());
  return why.empty();
}

// Opens FILE in the engine, or prints why not and returns 0.
int32_t open_stream(const std::string& path) {
  // The path check comes first, so the engine is never handed a pipe or device.
  if (!readable_file(path)) return 0;
  // What the engine says of a file it refuses (a folder, a read error)
  // joins this line rather than make one of its own.
  int32_t handle = 0;
  // The engine's messages during openmp3 come back in `said` instead of being printed as they
  // come.
  const std::string said = zarnel_play::holding_messages([&] { handle = openmp3(path.c_str()); });
  // A handle of 0 means refused. The engine's words go in parentheses on the same line; after a
  // successful open they get a line of their own.
  if (handle == 0) {
    std::fprintf(stderr, "zarnel-play: %s: no playable MPEG audio stream%s\n", path.c_str(),
                 zarnel_play::in_parentheses(said).c_str());
  } else if (!said.empty()) {
    std::fprintf(stderr, "%s\n", said.c_str());
  }
  return handle;
}

// The engine is initialised before the open. The buffer is filled with spaces and ends in a NUL,
// so it holds a terminated string before infomp3 writes into it.
int command_info(const std::string& path) {
  initmp3(0);
  if (open_stream(path) == 0) return 1;
  char text[256];
  std::memset(text, ' ', sizeof text - 1);
  text[sizeof text - 1] = '\0';
  infomp3(text);
  std::printf("%s\n", text);
  closemp3(0);
  return 0;
}

// The engine is neither initialised nor opened here. zarnel_decode_file returns 0 on success, 2
// for no stream and 4 for an unwritable output; any other code gets the generic message, and every
// failure exits with 1.
int command_decode(const std::string& output, const std::string& path) {
  if (!readable_file(path)) return 1;
  switch (zarnel_decode_file(path.c_str(), output.c_str())) {
    case 0: return 0;
    case 2: std::fprintf(stderr, "zarnel-play: %s: no playable MPEG audio stream\n", path.c_str()); return 1;
    case 4: std::fprintf(stderr, "zarnel-play: %s: cannot write the output\n", output.c_str()); return 1;
    default: std::fprintf(stderr, "zarnel-play: %s: cannot decode the file\n", path.c_str()); return 1;
  }
}

// Usage errors exit with 2, apart from 1 for a file that fails and 0 for success.
int usage_error(const char* what) {
  std::fprintf(stderr, "zarnel-play: %s\nTry 'zarnel-play --help'.\n", what);
  return 2;
}

// --snapshot counts here so that it may come before the display it goes with.
bool is_display_option(const std::string& arg) {
  return arg == "--meter" || arg == "--spectrum" || arg == "--karaoke" || arg == "--snapshot";
}

// --meter, --spectrum or --karaoke SYLFILE, optionally --snapshot PNG, in
// any order, then FILE.
int command_display(const std::vector<std::string>& args) {
  zarnel_play::DisplayRequest request;
  int displays = 0;
  size_t i = 0;
  // The loop leaves the last argument for FILE. With "--meter a.mp3", i becomes 1, 2 < 2 ends the
  // loop, and i + 1 equals the size.
  for (; i + 1 < args.size() && is_display_option(args[i]); ++i) {
    const std::string& option = args[i];
    if (option == "--meter" || option == "--spectrum") {
      request.display = option == "--meter" ? zarnel_play::Display::Meter : zarnel_play::Display::Spectrum;
      ++displays;
      continue;
    }
    // An option with a value needs both the value and a FILE after it.
    if (i + 2 >= args.size()) return usage_error((option + " takes a value, then FILE").c_str());
    if (option == "--karaoke") {
      request.display = zarnel_play::Display::Karaoke;
      request.syllable_file = args[++i];
      ++displays;
    } else {
      request.snapshot = args[++i];
    }
  }
  // Exactly one display: "--meter --spectrum" gives 2, and --snapshot alone gives 0.
  if (displays != 1) return usage_error("give one of --meter, --spectrum and --karaoke SYLFILE");
  if (i + 1 != args.size()) return usage_error("a display option takes one FILE after it");
  // The syllable file is checked before the engine is initialised.
  if (request.display == zarnel_play::Display::Karaoke && !readable_file(request.syllable_file)) return 1;
  initmp3(0);
  if (open_stream(args[i]) == 0) return 1;
  return zarnel_play::play_with_display(request);
}

}  // namespace

int main(int argc, char** argv) {
  zarnel_play::show_engine_messages_on_stderr();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("missing FILE");
  // 3 is the index of "auto" in the list below, which sets the default.
  int32_t replaygain = 3;
  if (args[0] == "--replaygain") {
    const char* const modes[] = {"off", "track", "album", "auto"};
    // With no mode after the option, the end iterator stands for an unknown mode.
    const auto named =
        args.size() < 2 ? std::end(modes) : std::find(std::begin(modes), std::end(modes), args[1]);
    if (named == std::end(modes)) return usage_error("--replaygain takes off, track, album or auto");
    replaygain = static_cast<int32_t>(named - std::begin(modes));
    // Removes the option and its mode, so every test below sees the command first.
    args.erase(args.begin(), args.begin() + 2);
    if (args.empty()) return usage_error("missing FILE");
  }
  // Files given in turn are taken for an album played in order.
  zarnel_set_replaygain(replaygain, args.size() > 1 && args[0].rfind("--", 0) != 0 ? 1 : 0);
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args[0] == "--decode") {
    if (args.size() != 3) return usage_error("--decode takes OUT and FILE");
    return command_decode(args[1], args[2]);
  }
  if (args[0] == "--info") {
    if (args.size() != 2) return usage_error("--info takes one FILE");
    return command_info(args[1]);
  }
  if (args[0] == "--make-karaoke") {
    if (args.size() != 3) return usage_error("--make-karaoke takes TEXT and OUT");
    return zarnel_play::make_karaoke(args[1], args[2]);
  }
  if (is_display_option(args[0])) return command_display(args);
  // Anything not starting with "--" begins a file list, so a single-dash argument other than -h is
  // taken as a file name.
  if (args[0].rfind("--", 0) != 0) {
    initmp3(0);
    // The lambda captures nothing, so it converts to the function pointer that play_files takes.
    return zarnel_play::play_files(args, [](const std::string& path) { return open_stream(path) != 0; });
  }
  return usage_error(("unknown option or command: " + args[0]).c_str());
}
