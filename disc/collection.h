// The music a disc is made from: the MP3 files under the sources and their
// tags. zemba-prepare reads a collection to write a disc; the jukebox reads
// a medium without a catalogue to play it as one, writing nothing.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace disc {

struct Source {
  QString path;          // a folder or a file
  bool singles = false;  // everything under it becomes a single
};

struct SourceFile {
  QString path;          // for people: the name's bytes read as UTF-8, else as Latin-1
  QByteArray localPath;  // the name's own bytes, to open the file by
  QString folder;        // the folder that holds it
  QString fileName;
  bool single = false;
  qint64 bytes = 0;
  int seconds = 0;
  // From the tags; empty or 0 where a tag says nothing.
  QString title;
  QString artist;
  QString album;
  QString albumArtist;
  int track = 0;
  int discNumber = 0;
  QString pictureExtension;  // "jpg" or "png" when a tag holds a picture
};

struct Collection {
  std::vector<SourceFile> files;  // kept, in the sources' order, then by name
  QStringList unplayable;         // "PATH: why", left out
};

// Says why a file is left out, or nothing when it is kept (and may fill
// in what it learnt of the file, its length).
using FileCheck = std::function<std::optional<QString>(SourceFile& file)>;
// Told after each file is read; false stops the reading (what was read so
// far is returned).
using ReadProgress = std::function<bool(int done, int total)>;

// The MP3 files under `sources` (a file named as a source is taken
// whatever its name), with their tags, each kept if `check` (when given)
// keeps it. Names that are not UTF-8 are read by their bytes.
Collection readCollection(const std::vector<Source>& sources, const FileCheck& check,
                          const ReadProgress& progress);

// A file name's bytes for people: UTF-8 where they are, else Latin-1
// (every byte a character), so that no name is lost or unreadable.
QString nameFromLocalBytes(const QByteArray& bytes);

// A picture of a folder's cover ("cover.jpg", "folder.png", ...), or "".
QString folderCover(const QString& folder);

// The front picture of the file's tag (else its first picture), with the
// extension its bytes call for; empty when there is none of JPEG or PNG.
struct Picture {
  QByteArray bytes;
  QString extension;
};
Picture tagPicture(const QByteArray& localPath);

// "jpg" or "png" from an image's first bytes, else "".
QString imageExtension(const QByteArray& head);

}  // namespace disc
