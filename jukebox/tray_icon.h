// The program's icon in the desktop's notification area: a tooltip, and
// one notification per click.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

namespace jukebox {

class TrayIcon : public QObject {
  Q_OBJECT
 public:
  explicit TrayIcon(QObject* parent = nullptr);

  // False when the desktop has no notification area.
  static bool available();
  void show();
  void setToolTip(const QString& text);
  QString toolTip() const { return icon_.toolTip(); }

 signals:
  void clicked();

 private:
  QSystemTrayIcon icon_;
};

}  // namespace jukebox
