// zembaV1: the jukebox program.
#include "jukebox/drive_info.h"
#include "jukebox/main_window.h"
#include "jukebox/sound_device.h"
#include "jukebox/tray_icon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: zembaV1 [--disc DIR] [--quit-after SECONDS] [--snapshot PNG]\n"
    "\n"
    "Sits in the notification area, waits for a prepared disc (MP3 files named\n"
    "AA_TT Title.mp3 and a zemba.ini catalogue of album names) and plays it album\n"
    "by album. A click on the tray icon shows the window, the next hides it.\n"
    "\n"
    "  --disc DIR            present DIR as CD-ROM drive E\n"
    "  --quit-after SECONDS  stop playing and end after SECONDS (unattended runs)\n"
    "  --snapshot PNG        when the program ends, write the window's picture to PNG\n"
    "  --help                this text\n"
    "\n"
    "Without a display the program runs on Qt's offscreen platform; without a\n"
    "notification area it shows its window at once. Each track start prints a\n"
    "line with the track and its minutes; a step that fails (a track the player\n"
    "cannot start) is named on standard error. Only one copy runs at a time: a\n"
    "second start ends at once.\n";

struct Options {
  QString discFolder;
  int quitAfterSeconds = 0;  // 0: run until Stop
  QString snapshotFile;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "zembaV1: %s\n", message.c_str());
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(argument + " needs a value (see --help)");
      return argv[++i];
    };
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (argument == "--disc") {
      const std::string folder = value();
      if (!QFileInfo(QString::fromStdString(folder)).isDir()) fail("--disc: no such folder: " + folder);
      options.discFolder = QString::fromStdString(folder);
    } else if (argument == "--quit-after") {
      const std::string seconds = value();
      const auto [end, error] =
          std::from_chars(seconds.data(), seconds.data() + seconds.size(), options.quitAfterSeconds);
      if (error != std::errc{} || end != seconds.data() + seconds.size() || options.quitAfterSeconds <= 0) {
        fail("--quit-after: not a positive whole number of seconds: " + seconds);
      }
    } else if (argument == "--snapshot") {
      options.snapshotFile = QString::fromStdString(value());
    } else {
      fail("unknown argument: " + argument + " (see --help)");
    }
  }
  return options;
}

bool displayPresent() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  // A reader of standard output that goes away must not end the jukebox.
  std::signal(SIGPIPE, SIG_IGN);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !displayPresent()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }

  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("zembaV1"));
  application.setQuitOnLastWindowClosed(false);

  // One copy at a time: a second start ends at once, leaving the first alone.
  QString lockFile = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zembaV1.lock");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    lockFile = QDir::tempPath() + QStringLiteral("/zembaV1-") + QString::number(getuid()) + QStringLiteral(".lock");
  }
  QLockFile running(lockFile);
  running.setStaleLockTime(0);
  if (!running.tryLock(0)) return 0;

  if (jukebox::useSilentDeviceWithoutSound()) {
    std::fputs("zembaV1: no sound device found, playing silently\n", stderr);
  }

  QString controlError;
  jukebox::JukeboxWindow window(
      [&](QWidget* parent) { return jukebox::createPlayerControl(parent, controlError); },
      jukebox::DriveInfo::ofThisMachine(options.discFolder), QDir::currentPath());
  if (!window.hasControl()) {
    std::fprintf(stderr, "zembaV1: %s\n", controlError.toLocal8Bit().constData());
    return 1;
  }
  QObject::connect(&window, &jukebox::JukeboxWindow::trackStarted, [](const QString& text) {
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
  });
  // A failure is named once, not at every tick that fails the same way.
  QString lastReason;
  QObject::connect(&window, &jukebox::JukeboxWindow::stepFailed, [&lastReason](const QString& reason) {
    if (reason == lastReason) return;
    lastReason = reason;
    std::fprintf(stderr, "zembaV1: %s\n", reason.toLocal8Bit().constData());
  });
  QObject::connect(&window, &jukebox::JukeboxWindow::endRequested, &application, [&] {
    if (!options.snapshotFile.isEmpty() && !window.saveSnapshot(options.snapshotFile)) {
      std::fprintf(stderr, "zembaV1: cannot write %s\n", options.snapshotFile.toLocal8Bit().constData());
    }
    application.quit();
  }, Qt::QueuedConnection);

  if (jukebox::TrayIcon::available()) {
    window.trayIcon().show();
  } else if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
    // Without a notification area the window is the only way in.
    window.show();
  }
  if (options.quitAfterSeconds > 0) {
    QTimer::singleShot(options.quitAfterSeconds * 1000, &window, &jukebox::JukeboxWindow::end);
  }
  return application.exec();
}
