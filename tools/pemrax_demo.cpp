// pemrax-demo: a small host for the PemraxMp3 control. It places the
// control on its window and drives it only through the dispatch interface,
// by member name: transport buttons, volume, position and stream labels,
// and the ID3v1 tag fields with a button that writes them back.
#include <QApplication>

#include <cstdio>
#include <string>

#include "tools/pemrax_demo_window.h"

namespace {

constexpr const char* kUsage =
    "usage: pemrax-demo [--screenshot PNG] [FILE]\n"
    "  Shows the PemraxMp3 player control in a window: load an MPEG audio file,\n"
    "  play, pause, stop and wind it, watch its position and stream properties,\n"
    "  and read or edit its ID3v1 tag.\n"
    "  FILE              load FILE at start\n"
    "  --screenshot PNG  save a picture of the window to PNG when it closes\n"
    "  --help            show this help\n"
    "environment:\n"
    "  ZARNEL_AUDIO=null          a silent sound device at real-time pace: set it\n"
    "                             on a machine without a sound device\n"
    "  ZARNEL_AUDIO=capture:PATH  append what would be played to PATH\n";

}  // namespace

int main(int argc, char** argv) {
  std::string screenshot;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--screenshot" && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (!argument.empty() && argument[0] == '-') {
      std::fprintf(stderr, "pemrax-demo: unknown option %s (see --help)\n", argument.c_str());
      return 2;
    } else if (file.empty()) {
      file = argument;
    } else {
      std::fprintf(stderr, "pemrax-demo: one file at most (see --help)\n");
      return 2;
    }
  }
  QApplication application(argc, argv);
  pemrax_demo::DemoWindow window;
  if (!window.has_control()) {
    std::fprintf(stderr, "pemrax-demo: the player control library could not create a control\n");
    return 1;
  }
  window.set_screenshot(QString::fromStdString(screenshot));
  window.show();
  if (!file.empty()) window.load_file(QString::fromStdString(file));
  return application.exec();
}
