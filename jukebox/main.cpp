// zembaV1: the jukebox program.
#include "jukebox/drive_info.h"
#include "jukebox/main_window.h"
#include "jukebox/media_player_service.h"
#include "jukebox/medium_offer.h"
#include "jukebox/single_instance.h"
#include "jukebox/track_notifier.h"
#include "jukebox/tray_icon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: zembaV1 [--disc DIR] [--open-folder] [--quit-after SECONDS] [--snapshot PNG]\n"
    "\n"
    "Sits in the notification area, waits for a prepared disc (MP3 files named\n"
    "AA_TT Title.mp3 and a zemba.ini catalogue of album names) and plays it album\n"
    "by album. A click on the tray icon shows the window, the next hides it.\n"
    "Discs and sticks are found whenever they are mounted: optical media, and\n"
    "removable media under /run/media/USER/ or /media/USER/.\n"
    "\n"
    "  --disc DIR            present DIR as CD-ROM drive E (waited for until it exists)\n"
    "  --open-folder         ask for a prepared folder to play, in the running copy\n"
    "                        if there is one\n"
    "  --quit-after SECONDS  stop playing and end after SECONDS (unattended runs)\n"
    "  --snapshot PNG        when the program ends, write the window's picture to PNG\n"
    "  --help                this text\n"
    "\n"
    "A right click on the tray icon opens a menu: play or pause, next track, next\n"
    "album, the play mode, open a folder, show or hide the window, quit. On the session bus the\n"
    "jukebox is the media player org.mpris.MediaPlayer2.zembaV1, so media keys,\n"
    "the desktop's player controls and playerctl drive it. While the window is\n"
    "hidden, each track start shows a desktop notification. In the window, Tab\n"
    "goes from control to control, Space plays or pauses, Escape hides it\n"
    "(without a notification area it is minimised to the taskbar instead).\n"
    "\n"
    "Without a display the program runs on Qt's offscreen platform; without a\n"
    "notification area it shows its window at once. It plays through the sound\n"
    "server where one answers, else through SDL2; only without either it plays\n"
    "silently, and where no device opens it holds the track until one does.\n"
    "Each track start prints a line with the track and its minutes; a track\n"
    "that cannot be played is named once on standard error and\n"
    "skipped, and a disc that goes away is said there too, as is a folder of MP3\n"
    "files without a catalogue. Qt's own notices are shown only when\n"
    "QT_LOGGING_RULES is set. Only one copy runs at a time: a second start says\n"
    "so and ends, showing the running copy's window.\n";

struct Options {
  QString discFolder;
  bool openFolder = false;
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
      // A folder that does not exist yet is waited for, as a drive
      // without a disc; anything else in its place is a mistake.
      const QFileInfo place(QString::fromStdString(folder));
      if (folder.empty() || (place.exists() && !place.isDir())) fail("--disc: not a folder: " + folder);
      options.discFolder = QString::fromStdString(folder);
    } else if (argument == "--open-folder") {
      options.openFolder = true;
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

QtMessageHandler qtDefaultHandler = nullptr;

// Qt's own notices (no runtime folder, a font without shaping tables for a
// script in an album name) tell the listener nothing to act on; errors
// that end the program still go through.
void passOnlyQtErrors(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) qtDefaultHandler(type, context, message);
}

// The end of a session (SIGTERM at logout, SIGHUP, Ctrl-C) ends the
// program as Quit does, so that the place on the disc is kept; the signal
// only wakes the event loop through a socket. A second one ends the
// program at once, as the handler is reset by the first.
int endSignalSocket[2] = {-1, -1};

void onEndSignal(int) {
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = ::write(endSignalSocket[1], &wake, 1);
}

void endOnSignals(jukebox::JukeboxWindow& window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, endSignalSocket) != 0) return;
  auto* notifier = new QSocketNotifier(endSignalSocket[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
    notifier->setEnabled(false);
    window.end();
  });
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) sigaction(number, &action, nullptr);
}

void say(const QString& line) { std::fprintf(stderr, "zembaV1: %s\n", line.toLocal8Bit().constData()); }

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  // A reader of standard output that goes away must not end the jukebox.
  std::signal(SIGPIPE, SIG_IGN);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !displayPresent()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // Their logging rules set, Qt's notices are wanted for debugging.
  if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
    qtDefaultHandler = qInstallMessageHandler(passOnlyQtErrors);

  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("zembaV1"));
  application.setQuitOnLastWindowClosed(false);

  // One copy at a time: a second start says so and ends, leaving the first
  // alone but for showing its window.
  jukebox::SingleInstance instance;
  if (!instance.claim()) {
    if (options.openFolder) return instance.askRunningCopyToOpenFolder() ? 0 : 1;
    say(QStringLiteral("another copy is already running"));
    if (displayPresent()) instance.askRunningCopyToShow();
    return 0;
  }

  QString controlError;
  jukebox::JukeboxWindow window(
      [&](QWidget* parent) { return jukebox::createPlayerControl(parent, controlError); },
      jukebox::DriveInfo::ofThisMachine(options.discFolder), QDir::currentPath());
  if (!window.hasControl()) {
    say(controlError);
    return 1;
  }
  QObject::connect(&window, &jukebox::JukeboxWindow::trackStarted, [](const QString& text) {
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
  });
  // The jukebox names each failure once, not at every tick.
  QObject::connect(&window, &jukebox::JukeboxWindow::stepFailed, &say);
  QObject::connect(&window, &jukebox::JukeboxWindow::notice, &say);
  QObject::connect(&instance, &jukebox::SingleInstance::showRequested, &window,
                   &jukebox::JukeboxWindow::bringForward);
  QObject::connect(&instance, &jukebox::SingleInstance::openFolderRequested, &window,
                   &jukebox::JukeboxWindow::chooseFolder);
  // Media keys and the desktop's player controls reach the jukebox through
  // the session bus; without one it plays on all the same.
  auto* mediaPlayer = new jukebox::MediaPlayerService(window);
  if (!mediaPlayer->publish()) {
    say(QStringLiteral(
        "no session bus: media keys and the desktop's player controls cannot reach the jukebox"));
  }
  new jukebox::TrackNotifier(window);
  new jukebox::MediumOffer(window);
  endOnSignals(window);
  QObject::connect(
      &window, &jukebox::JukeboxWindow::endRequested, &application,
      [&] {
        if (!options.snapshotFile.isEmpty() && !window.saveSnapshot(options.snapshotFile)) {
          say(QStringLiteral("cannot write ") + options.snapshotFile);
        }
        application.quit();
      },
      Qt::QueuedConnection);

  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
    // Without a notification area the window is the only way in, until
    // a tray appears: the icon docks there then.
    if (!window.trayIcon().available()) window.show();
    window.trayIcon().show();
  }
  if (options.openFolder) QTimer::singleShot(0, &window, &jukebox::JukeboxWindow::chooseFolder);
  if (options.quitAfterSeconds > 0) {
    QTimer::singleShot(options.quitAfterSeconds * 1000, &window, &jukebox::JukeboxWindow::end);
  }
  return application.exec();
}
