// The jukebox's one window: borderless, shaped after its background, shown
// and hidden through the tray icon; it shows the jukebox's data and
// forwards its timer and clicks to it.
#pragma once

#include "jukebox/jukebox.h"
#include "jukebox/window_shape.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;

namespace jukebox {

class ClickableLabel;
class DragBar;
class ListBox;
class TrayIcon;

class JukeboxWindow : public QWidget {
  Q_OBJECT
 public:
  using ControlFactory = std::function<std::unique_ptr<pemrax::Dispatch>(QWidget* parent)>;

  // The player control is made on this window by `makeControl`; when it
  // gives none the window stays inert and hasControl() is false.
  JukeboxWindow(const ControlFactory& makeControl, DriveInfo drives, const QString& startFolder);
  ~JukeboxWindow() override;

  bool hasControl() const { return jukebox_ != nullptr; }
  Jukebox& jukebox() { return *jukebox_; }
  TrayIcon& trayIcon() { return *trayIcon_; }

  // "ZEMBA Player v1.ini" in the settings folder.
  static QString settingsFile();

  // Stop: the track stops, the timer with it, and endRequested follows.
  void end();
  // Tray icon click: hidden becomes shown, shown becomes hidden.
  void toggleShown();
  // Shows the window in front of the others, minimised or hidden before.
  void bringForward();
  // The dash, Escape, the desktop's close: the window is hidden where the
  // tray icon can show it again; without a tray, nothing on the desktop
  // would, so it is minimised to the taskbar instead.
  void putAway();
  // Runs a request from the desktop (media keys, its player controls, the
  // tray menu) on the jukebox, as a click is run.
  void act(const std::function<void(Jukebox&)>& request);
  // Shows the jukebox's data.
  void refresh();
  // "Open folder…": asks for a folder and plays it when it is prepared.
  void chooseFolder();
  // Writes the window as it looks, transparent outside its outline.
  bool saveSnapshot(const QString& pngFile);

 signals:
  void trackStarted(const QString& text);
  void stepFailed(const QString& reason);
  void notice(const QString& line);
  // The user asked to end the program (Stop); nothing is saved.
  void endRequested();
  // The window has shown the jukebox's data afresh: after each tick,
  // click or request, and whenever a track starts.
  void refreshed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // Space plays or pauses where no control takes it; Escape hides the
  // window, as the dash does.
  void keyPressEvent(QKeyEvent* event) override;
  // The program ends only by Stop or Quit: the desktop's close (a
  // taskbar's, a key) puts the window away.
  void closeEvent(QCloseEvent* event) override;

 private:
  QRect place(int left, int top, int width, int height) const;
  void buildControls();
  void placeFromSettings();
  void keepReachable();
  void buildTrayMenu();
  void waitingTick();
  void followTrackEnd();
  void pollWhilePlaying();
  void dragByLogo(QPoint pointer);
  // The system moves the window with the pointer, as by its title bar.
  void moveWithPointer();
  ListBox* shownList() const;
  // Keeps the keyboard focus on a control in sight when the one that had
  // it (`before`) was hidden: the list shown now, or the other play-mode
  // picture.
  void keepFocusInSight(QWidget* before);
  template <typename Event>
  void forward(Event event);

  TwipsPerPixel twips_;
  // Under Wayland the compositor places the windows: the program can
  // neither set nor learn its own place.
  bool compositorPlaces_ = false;
  QPixmap skin_;
  std::unique_ptr<pemrax::Dispatch> control_;
  // Where each disc was left, beside the settings file.
  DiscPlaces discPlaces_ = DiscPlaces::inSettingsFolder();
  std::unique_ptr<Jukebox> jukebox_;
  TrayIcon* trayIcon_ = nullptr;
  QAction* playMedium_ = nullptr;
  bool choosingFolder_ = false;
  // Stop or Quit: the window closes with the program.
  bool ending_ = false;
  QTimer waitForZEMBA_;
  // Polls for the end of the playing track between the ticks: often near
  // the end the track's duration foretells, seldom before.
  QTimer trackEndPoll_;

  QLabel* panelAlbum_ = nullptr;
  QLabel* panelTrack_ = nullptr;
  QLabel* AlbumTrackList_ = nullptr;
  ListBox* AlbumList_ = nullptr;
  ListBox* trackList_ = nullptr;
  ListBox* trackInfo_ = nullptr;
  ClickableLabel* playorder_ = nullptr;
  ClickableLabel* randomPlay_ = nullptr;
};

}  // namespace jukebox
