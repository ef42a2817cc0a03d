/*
 * Reads and writes single keys of INI files through QSettings, naming each as section/key, and
 * finds the configuration folder from XDG_CONFIG_HOME or the home folder; each call opens its file
 * afresh, so nothing is kept between calls.
 */
#include "jukebox/settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace jukebox {

QString SettingsFiles::directory() {
  QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/.config");
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString SettingsFiles::read(const QString& file, const QString& section, const QString& key,
                            const QString& fallback, int maxLength) {
  const QSettings settings(file, QSettings::IniFormat);
  return settings.value(section + u'/' + key, fallback).toString().left(maxLength);
}

bool SettingsFiles::write(const QString& file, const QString& section, const QString& key,
                          const QString& value) {
  // The folder is made first so that a write into a new configuration folder has somewhere to go.
  QDir().mkpath(QFileInfo(file).absolutePath());
  QSettings settings(file, QSettings::IniFormat);
  settings.setValue(section + u'/' + key, value);
  settings.sync();
  return settings.status() == QSettings::NoError;
}

}  // namespace jukebox
