// Sections-and-keys settings files in the user's configuration folder.
#pragma once

#include <QString>

namespace jukebox {

class SettingsFiles {
 public:
  // $XDG_CONFIG_HOME/, or ~/.config/ when it is unset, with the separator.
  static QString directory();

  // The key's value, at most `maxLength` characters, or `fallback` when
  // the file, the section or the key is missing.
  static QString read(const QString& file, const QString& section, const QString& key,
                      const QString& fallback, int maxLength);
  // False when the file cannot be written.
  static bool write(const QString& file, const QString& section, const QString& key, const QString& value);
};

}  // namespace jukebox
