/*
 * Holds the filtered, sorted names of one directory, or of a name-to-bytes map standing in for
 * one, and maps a name back to the bytes to open it by. setPath(), setNamesInMemory() and
 * setPattern() each call reload(), which relists the directory or the map's keys, filters by the
 * wildcard and sorts. Names read from a directory whose UTF-8 encoding differs from their bytes go
 * into localNames_ with their full path bytes, so localPath() and exists() can open them. Copies
 * share localNames_ through a shared pointer.
 */
#include "jukebox/file_list.h"

#include "disc/collection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace jukebox {

bool matchesFilter(const QString& name, const QString& pattern) {
  // "*.*" is answered directly, since as a wildcard it would need a dot and miss names without
  // one.
  if (pattern == kAllFilesFilter) return true;
  return QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive).match(name).hasMatch();
}

bool isMp3Name(const QString& name) { return name.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive); }

bool FileList::setPath(const QString& path) {
  // A bad directory is refused before any member changes.
  if (!QFileInfo(path).isDir() || !QFileInfo(path).isReadable()) return false;
  path_ = path.endsWith(u'/') ? path : path + u'/';
  inMemory_ = false;
  // Dropped here because reload() rebuilds it from the directory's odd names.
  localNames_.reset();
  reload();
  return true;
}

void FileList::setNamesInMemory(const QString& path, LocalNames names) {
  // No directory is checked: the entries are the map's keys.
  path_ = path.endsWith(u'/') ? path : path + u'/';
  inMemory_ = true;
  localNames_ = std::make_shared<const LocalNames>(std::move(names));
  reload();
}

QByteArray FileList::localPath(const QString& path) const {
  // Keys are the name after path_: with path_ "/m/" the path "/m/a.mp3" looks up "a.mp3". A path
  // outside path_ is encoded as usual.
  if (localNames_ && path.startsWith(path_)) {
    const auto found = localNames_->find(path.mid(path_.size()));
    if (found != localNames_->end()) return found->second;
  }
  return QFile::encodeName(path);
}

QString FileList::resolve(const QString& path) const {
  // A mapped name is returned as is: it may exist on disk only under other bytes, so letter-case
  // resolution by name could miss it.
  if (localNames_ && path.startsWith(path_) && localNames_->count(path.mid(path_.size())) != 0) return path;
  return resolveLetterCase(path);
}

bool FileList::exists(const QString& path) const {
  struct stat info {};
  // stat() follows links: a broken link does not count as existing.
  return stat(localPath(path).constData(), &info) == 0;
}

void FileList::setPattern(const QString& pattern) {
  pattern_ = pattern;
  reload();
}

// The files of a directory (no hidden ones), by the bytes of their names:
// a name that is not UTF-8 is listed as read in Latin-1 and opened by its
// own bytes, so that no file is passed over for its name.
QStringList FileList::readDirectory() {
  QStringList names;
  const QByteArray folder = QFile::encodeName(path_);
  DIR* directory = opendir(folder.constData());
  // An unreadable directory gives an empty list, with localNames_ already reset by reload().
  if (!directory) return names;
  LocalNames odd;
  while (const dirent* entry = readdir(directory)) {
    const QByteArray bytes(entry->d_name);
    // Skips hidden names, and with them "." and "..".
    if (bytes.startsWith('.')) continue;
    // Regular files, and links to anything but a folder: a link where a
    // track should be is passed over with a line when its turn comes.
    struct stat info {};
    struct stat target {};
    const QByteArray path = folder + bytes;
    // An entry gone between readdir() and lstat() is skipped.
    if (lstat(path.constData(), &info) != 0) continue;
    const bool listed = S_ISLNK(info.st_mode)
                            ? stat(path.constData(), &target) == 0 && !S_ISDIR(target.st_mode)
                            : S_ISREG(info.st_mode);
    if (!listed) continue;
    const QString name = disc::nameFromLocalBytes(bytes);
    // Only names whose encoding does not round-trip to the bytes read are recorded, with their
    // full path bytes.
    if (QFile::encodeName(name) != bytes) odd.emplace(name, folder + bytes);
    names.append(name);
  }
  closedir(directory);
  if (!odd.empty()) localNames_ = std::make_shared<const LocalNames>(std::move(odd));
  return names;
}

void FileList::reload() {
  entries_.clear();
  if (path_.isEmpty()) return;
  QStringList names;
  if (inMemory_) {
    // In memory the map's keys are the names and the map is kept; no directory is read.
    for (const auto& entry : *localNames_) names.append(entry.first);
  } else {
    localNames_.reset();
    names = readDirectory();
  }
  std::copy_if(names.begin(), names.end(), std::back_inserter(entries_),
               [this](const QString& name) { return matchesFilter(name, pattern_); });
  std::sort(entries_.begin(), entries_.end(), [](const QString& a, const QString& b) {
    const int order = QString::compare(a, b, Qt::CaseInsensitive);
    // Case is ignored first, then the exact text breaks ties, so "A.mp3" always sorts before
    // "a.mp3" and the order is fixed.
    return order != 0 ? order < 0 : a < b;
  });
}

QString resolveLetterCase(const QString& path) {
  const QFileInfo wanted(path);
  if (wanted.exists()) return path;
  const QDir directory = wanted.dir();
  // Listed in name order, so when several names differ from the wanted one only in case, the first
  // in that order wins.
  const QStringList names = directory.entryList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString& name : names) {
    if (QString::compare(name, wanted.fileName(), Qt::CaseInsensitive) == 0) {
      return directory.filePath(name);
    }
  }
  return path;
}

}  // namespace jukebox
