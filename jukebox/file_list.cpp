#include "jukebox/file_list.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace jukebox {

bool matchesFilter(const QString& name, const QString& pattern) {
  if (pattern == kAllFilesFilter) return true;
  return QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive).match(name).hasMatch();
}

bool isMp3Name(const QString& name) { return name.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive); }

bool FileList::setPath(const QString& path) {
  if (!QFileInfo(path).isDir() || !QFileInfo(path).isReadable()) return false;
  path_ = path.endsWith(u'/') ? path : path + u'/';
  reload();
  return true;
}

void FileList::setPattern(const QString& pattern) {
  pattern_ = pattern;
  reload();
}

void FileList::reload() {
  entries_.clear();
  if (path_.isEmpty()) return;
  const QStringList names = QDir(path_).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
  std::copy_if(names.begin(), names.end(), std::back_inserter(entries_),
               [this](const QString& name) { return matchesFilter(name, pattern_); });
  std::sort(entries_.begin(), entries_.end(), [](const QString& a, const QString& b) {
    const int order = QString::compare(a, b, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;
  });
}

QString resolveLetterCase(const QString& path) {
  const QFileInfo wanted(path);
  if (wanted.exists()) return path;
  const QDir directory = wanted.dir();
  const QStringList names = directory.entryList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString& name : names) {
    if (QString::compare(name, wanted.fileName(), Qt::CaseInsensitive) == 0) {
      return directory.filePath(name);
    }
  }
  return path;
}

}  // namespace jukebox
