// The window over a fake player control: layout, showing and hiding,
// the drag by the logo and its settings, the clicks forwarded, and Stop.
#include "disc_fixture.h"
#include "fake_control.h"
#include "jukebox/main_window.h"
#include "jukebox/settings_file.h"
#include "jukebox/tray_icon.h"
#include "jukebox/window_controls.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using jukebox::JukeboxWindow;

namespace {

struct WindowRig {
  explicit WindowRig(std::vector<jukebox::Drive> drives = drivesWith({}))
      : window(
            [this](QWidget*) {
              auto made = std::make_unique<FakeControl>();
              control = made.get();
              return made;
            },
            jukebox::DriveInfo(std::move(drives)), QDir::tempPath()) {
    // The desktop the jukebox was made for, with a notification area.
    window.trayIcon().assumeTray(true);
  }

  template <typename Widget = QWidget>
  Widget* child(const char* name) {
    return window.findChild<Widget*>(QString::fromLatin1(name));
  }
  QString setting(const char* key) {
    return jukebox::SettingsFiles::read(JukeboxWindow::settingsFile(), "Window", key, "absent", 255);
  }

  FakeControl* control = nullptr;
  JukeboxWindow window;
};

void moveWithButtons(QWidget* target, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void layoutInTwips();
  void trayClicksShowAndHide();
  void dragByTheLogoWritesThePlace();
  void restoredPlaceKeptInSight();
  void clicksReachTheJukebox();
  void stopEndsWithoutWritingSettings();
  void trayMenu();
  void discGoneLooksAsWaiting();
  void withoutATrayMinimised();

 private:
  std::unique_ptr<QTemporaryDir> configFolder_;
};

void WindowTest::init() {
  configFolder_ = std::make_unique<QTemporaryDir>();
  qputenv("XDG_CONFIG_HOME", configFolder_->path().toLocal8Bit());
}

void WindowTest::layoutInTwips() {
  WindowRig rig;
  QCOMPARE(JukeboxWindow::settingsFile(), configFolder_->path() + "/ZEMBA Player v1.ini");
  QCOMPARE(rig.window.size(), QSize(325, 201));
  QCOMPARE(rig.window.windowTitle(), "ZEMBA");
  QVERIFY(rig.window.windowFlags() & Qt::FramelessWindowHint);
  struct Place {
    const char* name;
    QRect pixels;
  };
  for (const Place& p : {Place{"panelAlbum", {12, 12, 177, 17}}, Place{"AlbumList", {8, 96, 181, 93}},
                         Place{"panelCD", {212, 16, 30, 30}}, Place{"panelDrive", {240, 20, 33, 25}},
                         Place{"Picture1", {248, 88, 33, 33}}, Place{"dragbar", {200, 144, 93, 53}},
                         Place{"Stop", {296, 12, 17, 17}}, Place{"mini", {296, 44, 17, 17}}}) {
    QVERIFY2(rig.child(p.name) && rig.child(p.name)->geometry() == p.pixels, p.name);
  }
  QCOMPARE(rig.child<QLabel>("panelDrive")->text(), "E:");
  QCOMPARE(rig.child<QLabel>("AlbumTrackList")->text(), "Albums:");
  QVERIFY(!rig.child("trackList")->isVisibleTo(&rig.window));
  QVERIFY(!rig.child("randomPlay")->isVisibleTo(&rig.window));
  QCOMPARE(rig.window.mask(), jukebox::buildWindowRegion(1, 1, 0, 0, 15, 15));
  QCOMPARE(rig.window.pos(), QPoint(0, 0));  // no settings yet
  QCOMPARE(rig.window.trayIcon().toolTip(), "ZEMBA Player");
}

void WindowTest::trayClicksShowAndHide() {
  WindowRig rig;
  QVERIFY(!rig.window.isVisible());
  emit rig.window.trayIcon().clicked();
  QVERIFY(rig.window.isVisible());
  emit rig.window.trayIcon().clicked();
  QVERIFY(!rig.window.isVisible());
  rig.window.show();
  QTest::mouseClick(rig.child("about"), Qt::LeftButton);
  QVERIFY(rig.window.isVisible());
  QVERIFY(rig.control->calls.isEmpty());
  QTest::mouseClick(rig.child("mini"), Qt::LeftButton);
  QVERIFY(!rig.window.isVisible());
}

void WindowTest::dragByTheLogoWritesThePlace() {
  {
    WindowRig rig;
    rig.window.show();
    QWidget* dragbar = rig.child("dragbar");
    // Another button held as well: no move.
    moveWithButtons(dragbar, {30, 45}, Qt::LeftButton | Qt::RightButton);
    QCOMPARE(rig.window.pos(), QPoint(0, 0));
    QCOMPARE(rig.setting("X"), "absent");
    // 450 and 675 twips within the logo: the window moves by 150 and 175.
    moveWithButtons(dragbar, {30, 45}, Qt::LeftButton);
    QCOMPARE(rig.window.pos(), QPoint(10, 12));
    QCOMPARE(rig.setting("X"), " 150");
    QCOMPARE(rig.setting("Y"), " 175");
    // The pointer at the holding place keeps the window where it is.
    moveWithButtons(dragbar, {20, 33}, Qt::LeftButton);
    QCOMPARE(rig.window.pos(), QPoint(10, 12));
    QCOMPARE(rig.setting("X"), " 150");
    QCOMPARE(rig.setting("Y"), " 175");
  }
  WindowRig next;
  QCOMPARE(next.window.pos(), QPoint(10, 12));
}

void WindowTest::restoredPlaceKeptInSight() {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint farthest(screen.right() + 1 - 325, screen.bottom() + 1 - 201);
  struct Case {
    const char* name;
    QString x;
    QString y;
    QPoint expected;
  };
  const Case cases[] = {
      {"in sight", " 150", " 175", {10, 12}},
      {"past the right and bottom edges", " 1000000", " 1000000", farthest},
      {"past the left edge", "-99999", " 150", {screen.left(), 10}},
      {"close mark past the right edge",
       QString::number((screen.right() - 100) * 15),
       " 0",
       {farthest.x(), screen.top()}},
      {"logo past the bottom edge",
       " 0",
       QString::number((screen.bottom() - 150) * 15),
       {screen.left(), farthest.y()}},
  };
  for (const Case& c : cases) {
    jukebox::SettingsFiles::write(JukeboxWindow::settingsFile(), "Window", "X", c.x);
    jukebox::SettingsFiles::write(JukeboxWindow::settingsFile(), "Window", "Y", c.y);
    WindowRig rig;
    QVERIFY2(rig.window.pos() == c.expected,
             qPrintable(QStringLiteral("%1: at %2,%3").arg(c.name).arg(rig.window.x()).arg(rig.window.y())));
    // The place is only corrected, not written back.
    QVERIFY2(rig.setting("X") == c.x, c.name);
  }
}

void WindowTest::clicksReachTheJukebox() {
  const DiscFolder disc({"01_01 Dawn.mp3", "02_01 Riff.mp3", "02_02 Solo.mp3"}, "Morning\nNoon\n");
  WindowRig rig(drivesWith({{u'e', disc.root()}}));
  rig.window.show();
  rig.window.jukebox().tick();
  rig.window.jukebox().tick();
  rig.window.refresh();
  auto* albums = rig.child<QListWidget>("AlbumList");
  QCOMPARE(albums->count(), 3);
  QTest::mouseClick(albums->viewport(), Qt::LeftButton, {}, albums->visualItemRect(albums->item(1)).center());
  auto* tracks = rig.child<QListWidget>("trackList");
  QVERIFY(tracks->isVisible());
  QVERIFY(!albums->isVisible());
  QCOMPARE(tracks->count(), 2);
  QCOMPARE(rig.child<QLabel>("panelAlbum")->text(), "Noon");
  QCOMPARE(rig.child<QLabel>("panelTrack")->text(), "Riff");
  QCOMPARE(rig.window.trayIcon().toolTip(), "ZEMBA: Riff  1min");
  QTest::mouseClick(rig.child("panelAlbumList"), Qt::LeftButton);
  QVERIFY(albums->isVisible());
  QCOMPARE(rig.child<QLabel>("AlbumTrackList")->text(), "Albums:");
  QTest::mouseClick(rig.child("playorder"), Qt::LeftButton);
  QVERIFY(rig.child("randomPlay")->isVisible());
  QCOMPARE(rig.child<QLabel>("panelAlbum")->text(), "Random Play");
  QTest::mouseClick(rig.child("panelDrive"), Qt::LeftButton);
  QCOMPARE(rig.window.jukebox().state().playerState, jukebox::kScanning);
}

void WindowTest::stopEndsWithoutWritingSettings() {
  WindowRig rig;
  rig.window.show();
  QSignalSpy ended(&rig.window, &JukeboxWindow::endRequested);
  QTest::mouseClick(rig.child("Stop"), Qt::LeftButton);
  QCOMPARE(ended.count(), 1);
  QCOMPARE(rig.control->calls, QStringList{"StopPlaying"});
  QVERIFY(!QFile::exists(JukeboxWindow::settingsFile()));
  // The program's quit closes its windows: this one lets it.
  QVERIFY(rig.window.close());
  QVERIFY(!rig.window.isVisible());
}

// The tray icon's menu acts as the window's clicks do, and tells the state
// as it is when it opens.
void WindowTest::trayMenu() {
  const DiscFolder disc({"01_01 Dawn.mp3", "01_02 Noon.mp3", "02_01 Riff.mp3"}, "Morning\nEvening\n");
  jukebox::SettingsFiles::write(JukeboxWindow::settingsFile(), "Player", "ReplayGain", "Track");
  WindowRig rig(drivesWith({{u'e', disc.root()}}));
  QMenu* menu = rig.window.trayIcon().menu();
  QVERIFY(menu);
  auto action = [menu](const char* text) -> QAction* {
    for (QAction* item : menu->actions()) {
      if (item->text() == QLatin1String(text)) return item;
    }
    return nullptr;
  };
  auto open = [menu] { emit menu->aboutToShow(); };
  open();
  // What the listener sees: "Play NAME" shows only while a medium is offered.
  QStringList texts;
  for (QAction* item : menu->actions()) {
    if (item->isVisible()) texts << (item->isSeparator() ? "-" : item->text());
  }
  QCOMPARE(texts,
           (QStringList{"Play", "Next track", "Next album", "Start from the beginning", "-", "In order",
                        "Random", "ReplayGain", "-", "Open folder…", "Show window", "Quit"}));
  QVERIFY(!action("Play")->isEnabled());  // no disc yet
  QVERIFY(action("In order")->isChecked());
  // Loudness levelling: the settings file's choice (automatic when it
  // keeps none); a choice reaches the control at once and is kept.
  QMenu* levels = action("ReplayGain")->menu();
  QVERIFY(levels);
  QStringList levelTexts, checked;
  for (QAction* item : levels->actions()) {
    levelTexts << item->text();
    if (item->isChecked()) checked << item->text();
  }
  QCOMPARE(levelTexts, (QStringList{"Automatic", "Album gain", "Track gain", "Off"}));
  QCOMPARE(checked, QStringList{"Track gain"});
  QCOMPARE(rig.control->replayGain, jukebox::kReplayGainTrack);
  levels->actions().last()->trigger();
  QCOMPARE(rig.control->replayGain, jukebox::kReplayGainOff);
  QCOMPARE(
      QSettings(JukeboxWindow::settingsFile(), QSettings::IniFormat).value("Player/ReplayGain").toString(),
      "off");
  open();
  QVERIFY(levels->actions().last()->isChecked());
  QVERIFY(!levels->actions().first()->isChecked());

  rig.window.jukebox().tick();
  rig.window.jukebox().tick();
  open();
  QCOMPARE(rig.control->loadedNames(), QStringList{"01_01 Dawn.mp3"});
  action("Pause")->trigger();
  QCOMPARE(rig.control->status, 3);
  open();
  action("Play")->trigger();
  QCOMPARE(rig.control->status, 1);
  action("Next track")->trigger();
  action("Next album")->trigger();
  QCOMPARE(rig.control->loadedNames(), (QStringList{"01_01 Dawn.mp3", "01_02 Noon.mp3", "02_01 Riff.mp3"}));
  QCOMPARE(rig.child<QLabel>("panelAlbum")->text(), "Evening");
  action("Start from the beginning")->trigger();
  QCOMPARE(rig.control->loadedNames().last(), "01_01 Dawn.mp3");

  action("Random")->trigger();
  QVERIFY(rig.child("randomPlay")->isVisibleTo(&rig.window));
  QCOMPARE(rig.control->loadPaths.size(), 5);  // going random starts a random file at once
  action("Random")->trigger();
  QCOMPARE(rig.control->loadPaths.size(), 5);  // and only a change of mode acts
  open();
  QVERIFY(action("Random")->isChecked());
  action("In order")->trigger();
  QVERIFY(rig.child("playorder")->isVisibleTo(&rig.window));

  action("Show window")->trigger();
  QVERIFY(rig.window.isVisible());
  open();
  action("Hide window")->trigger();
  QVERIFY(!rig.window.isVisible());

  QSignalSpy ended(&rig.window, &JukeboxWindow::endRequested);
  action("Quit")->trigger();
  QCOMPARE(ended.count(), 1);
  QCOMPARE(rig.control->calls.last(), "StopPlaying");
  // Nothing acts once the program is ending.
  const int calls = rig.control->calls.size();
  action("Next track")->trigger();
  QCOMPARE(rig.control->calls.size(), calls);
}

// A disc taken out while it plays: the window looks as it does while it
// waits at the start, with no name or list of the gone disc left.
void WindowTest::discGoneLooksAsWaiting() {
  // The name lines and the list panel, left of the right column (whose
  // logo's text comes out a shade different from one drawing to the next).
  const QRect names(0, 0, 198, 201);
  const QImage waiting = WindowRig().window.grab(names).toImage();
  const DiscFolder disc({"01_01 Dawn.mp3", "02_01 Riff.mp3", "02_02 Solo.mp3"}, "Morning\nNoon\n");
  WindowRig rig(drivesWith({{u'e', disc.root()}}));
  rig.window.jukebox().tick();
  rig.window.jukebox().tick();
  rig.window.act([](jukebox::Jukebox& jukebox) { jukebox.chooseAlbum(1); });
  QCOMPARE(rig.child<QLabel>("panelTrack")->text(), "Riff");
  QVERIFY(rig.window.grab(names).toImage() != waiting);
  const QString away = disc.folder.path() + "-out";
  QVERIFY(QDir().rename(disc.folder.path(), away));
  const auto putBack = qScopeGuard([&] { QDir().rename(away, disc.folder.path()); });
  rig.window.act([](jukebox::Jukebox& jukebox) { jukebox.tick(); });
  QCOMPARE(rig.window.jukebox().state().playerState, jukebox::kScanning);
  QVERIFY(rig.window.grab(names).toImage() == waiting);
  QCOMPARE(rig.window.trayIcon().toolTip(), "ZEMBA Player");
}

// Without a tray nothing on the desktop would show a hidden window again:
// the dash, Escape and the desktop's close minimise it to the taskbar, as
// an ordinary window (a tool window stays out of the taskbar), and a tray
// click, the menu or a second start (bringForward) shows it again.
void WindowTest::withoutATrayMinimised() {
  WindowRig rig;
  rig.window.trayIcon().assumeTray(false);
  rig.window.show();
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"the dash", [&] { QTest::mouseClick(rig.child("mini"), Qt::LeftButton); }},
      {"Escape", [&] { QTest::keyClick(&rig.window, Qt::Key_Escape); }},
      {"the desktop's close", [&] { rig.window.close(); }},
  };
  for (const auto& [way, putAway] : ways) {
    putAway();
    QVERIFY2(rig.window.isVisible() && rig.window.isMinimized(), way);
    QVERIFY2(!rig.window.windowFlags().testFlag(Qt::Tool), way);
    rig.window.bringForward();
    QVERIFY2(rig.window.isVisible() && !rig.window.isMinimized(), way);
  }
  rig.window.close();
  emit rig.window.trayIcon().clicked();
  QVERIFY(!rig.window.isMinimized());
  // With a tray the window is hidden, as before.
  rig.window.trayIcon().assumeTray(true);
  QTest::keyClick(&rig.window, Qt::Key_Escape);
  QVERIFY(!rig.window.isVisible());
}

QObject* newWindowTest() { return new WindowTest; }

#include "window_test.moc"
