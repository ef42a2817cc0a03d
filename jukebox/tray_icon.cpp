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

bool TrayIcon::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::show() { icon_.show(); }

void TrayIcon::setMenu(QMenu* menu) { icon_.setContextMenu(menu); }

void TrayIcon::setToolTip(const QString& text) {
  if (icon_.toolTip() != text) icon_.setToolTip(text);
}

}  // namespace jukebox
