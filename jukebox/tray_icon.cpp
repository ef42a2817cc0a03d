#include "jukebox/tray_icon.h"

#include "jukebox/artwork.h"

namespace jukebox {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), icon_(artwork::trayIcon()) {
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A single click with the main button; a double click counts as two.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit clicked();
  });
}

bool TrayIcon::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::show() { icon_.show(); }

void TrayIcon::setToolTip(const QString& text) {
  if (icon_.toolTip() != text) icon_.setToolTip(text);
}

}  // namespace jukebox
