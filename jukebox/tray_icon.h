// The program's icon in the desktop's notification area: a tooltip, one
// notification per click, and a menu.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <optional>

class QMenu;

namespace jukebox {

class TrayIcon : public QObject {
  Q_OBJECT
 public:
  explicit TrayIcon(QObject* parent = nullptr);

  // False when the desktop has no notification area.
  bool available() const;
  // Takes the desktop to have a notification area, or none, whatever it
  // says: for a test, whose desktop cannot be asked.
  void assumeTray(bool present) { assumedTray_ = present; }
  // Shows the icon, now or, on a desktop whose tray is not there yet,
  // as soon as dockIfTrayAppeared() finds it.
  void show();
  // Called by the waiting tick: true once, when a tray that was missing
  // has appeared and the icon has docked in it.
  bool dockIfTrayAppeared();
  void setToolTip(const QString& text);
  // The menu the platform's context gesture (a right click) opens; the
  // click keeps its own notification.
  void setMenu(QMenu* menu);
  QMenu* menu() const { return icon_.contextMenu(); }
  QString toolTip() const { return icon_.toolTip(); }

 signals:
  void clicked();

 private:
  QSystemTrayIcon icon_;
  bool waitingForTray_ = false;
  std::optional<bool> assumedTray_;
};

}  // namespace jukebox
