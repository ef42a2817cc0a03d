// Prepared discs made in a temporary folder: small files with the names
// a test gives, and a catalogue; and the tests' whole-file reads and writes.
#pragma once

#include "jukebox/drive_info.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

struct DiscFolder {
  // `catalogue` null: no zemba.ini.
  DiscFolder(const QStringList& files, const QByteArray& catalogue,
             const QString& catalogueName = QStringLiteral("zemba.ini"));
  QString root() const { return folder.path() + u'/'; }
  // Writes (or replaces) one file of the disc.
  void write(const QString& name, const QByteArray& content) const;

  QTemporaryDir folder;
};

// An MP3 file at `path` made with sox and lame: a sine of `tone` Hz
// lasting `seconds`, encoded with lame's `tagOptions` besides (--tt,
// --ta...); false when a tool fails.
bool makeTrack(const QString& path, const char* tone, int seconds = 1, const QStringList& tagOptions = {});

// Writes `bytes` as the whole of the file at `path`; false when it cannot.
bool writeFile(const QString& path, const QByteArray& bytes);
// The whole of the file at `path`; empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// Drives for the scan: fixed drive C over an empty folder, and each given
// disc as a CD-ROM drive with its letter.
std::vector<jukebox::Drive> drivesWith(const std::vector<std::pair<QChar, QString>>& cdromRoots);

// A tag as a tagger writes it into an MP3 file, through TagLib, beside
// the tags the file has; an empty text is left out.
enum class TagKind { Id3v23Utf16, Id3v24Utf8, Id3v23Latin1, Ape, Id3v1 };
struct WrittenTag {
  TagKind kind;
  QString title, artist, album, albumArtist, track, disc;
};
bool writeTag(const QString& path, const WrittenTag& tag);
