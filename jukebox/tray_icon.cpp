#include "jukebox/tray_icon.h"

#include "jukebox/artwork.h"

namespace jukebox {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), icon_(artwork::trayIcon()) {
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A click with the main button; the second click of a double click
    // is not another one.
    if (reason == QSystemTrayIcon::Trigger) emit clicked();
  });
}

bool TrayIcon::available() const { return assumedTray_.value_or(QSystemTrayIcon::isSystemTrayAvailable()); }

void TrayIcon::show() {
  icon_.show();
  waitingForTray_ = !available();
}

bool TrayIcon::dockIfTrayAppeared() {
  if (!waitingForTray_ || !available()) return false;
  waitingForTray_ = false;
  // Shown again, the icon is placed in the tray that now exists.
  icon_.hide();
  icon_.show();
  return true;
}

void TrayIcon::setMenu(QMenu* menu) { icon_.setContextMenu(menu); }

void TrayIcon::setToolTip(const QString& text) {
  if (icon_.toolTip() != text) icon_.setToolTip(text);
}

}  // namespace jukebox
