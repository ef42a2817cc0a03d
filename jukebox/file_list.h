// The jukebox's working file list: the files (no directories) of one
// directory that match a wildcard filter, with letter case ignored in both
// the match and the order, as discs burned elsewhere expect.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace jukebox {

inline const QString kAllFilesFilter = QStringLiteral("*.*");
inline const QString kMp3Filter = QStringLiteral("*.mp3");

class FileList {
 public:
  // `path` is a directory text ending in "/"; false when the directory
  // cannot be read, and then the list keeps its place.
  bool setPath(const QString& path);
  const QString& path() const { return path_; }
  // Lists, in place of a directory's files, the names a medium without a
  // catalogue is played under, each with the file it stands for (its
  // name's own bytes); `path` is the medium's root, ending in "/".
  using LocalNames = std::map<QString, QByteArray>;
  void setNamesInMemory(const QString& path, LocalNames names);
  bool namesInMemory() const { return inMemory_; }

  // The bytes to open `path` (the list's path and an entry) by: the file
  // an entry in memory stands for, the name's own bytes where they are
  // not UTF-8, else the name encoded as the system's names are.
  QByteArray localPath(const QString& path) const;
  // The file to open for a name the jukebox built: an entry as it is,
  // else resolveLetterCase(path).
  QString resolve(const QString& path) const;
  // Whether `path` names a file, as localPath() finds it.
  bool exists(const QString& path) const;

  void setPattern(const QString& pattern);
  const QString& pattern() const { return pattern_; }

  // Re-read from the directory at every change of path or pattern.
  const QStringList& entries() const { return entries_; }
  qsizetype count() const { return entries_.size(); }

 private:
  void reload();
  QStringList readDirectory();

  QString path_;
  QString pattern_ = kAllFilesFilter;
  QStringList entries_;
  // The entries whose bytes are not their names encoded (Latin-1 names),
  // or, in memory, every entry; shared by the copies of a list.
  std::shared_ptr<const LocalNames> localNames_;
  bool inMemory_ = false;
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
