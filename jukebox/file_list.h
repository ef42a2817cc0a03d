// The jukebox's working file list: the files (no directories) of one
// directory that match a wildcard filter, with letter case ignored in both
// the match and the order, as discs burned elsewhere expect.
#pragma once

#include <QString>
#include <QStringList>

namespace jukebox {

inline const QString kAllFilesFilter = QStringLiteral("*.*");
inline const QString kMp3Filter = QStringLiteral("*.mp3");

class FileList {
 public:
  // `path` is a directory text ending in "/"; false when the directory
  // cannot be read, and then the list keeps its place.
  bool setPath(const QString& path);
  const QString& path() const { return path_; }

  void setPattern(const QString& pattern);
  const QString& pattern() const { return pattern_; }

  // Re-read from the directory at every change of path or pattern.
  const QStringList& entries() const { return entries_; }
  qsizetype count() const { return entries_.size(); }

 private:
  void reload();

  QString path_;
  QString pattern_ = kAllFilesFilter;
  QStringList entries_;
};

// True when `name` matches the wildcard `pattern` ("*.*" matches every
// name, with or without a dot), letter case ignored.
bool matchesFilter(const QString& name, const QString& pattern);

// True for the names "*.mp3" matches: MPEG audio files by their name.
bool isMp3Name(const QString& name);

// The file to open for a name the jukebox built: the exact name when it
// exists, else the one in the same directory that differs only in letter
// case, else the name unchanged (the open then fails as it should).
QString resolveLetterCase(const QString& path);

}  // namespace jukebox
