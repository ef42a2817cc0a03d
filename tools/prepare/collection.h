// The music a disc is prepared from: the MP3 files under the sources,
// their tags, and whether the engine can play them.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace prepare {

struct Source {
  QString path;          // a folder or a file
  bool singles = false;  // everything under it becomes a single
};

struct SourceFile {
  QString path;
  QString folder;  // the folder that holds it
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
  std::vector<SourceFile> files;  // playable, in the sources' order, then by path
  QStringList unplayable;         // "PATH: why", left out
};

// The MP3 files under `sources` (a file named as a source is taken
// whatever its name), their tags and durations. `checked` is told after
// each file the engine has looked at.
Collection readCollection(const std::vector<Source>& sources,
                          const std::function<void(int done, int total)>& checked);

// A picture of a folder's cover ("cover.jpg", "folder.png", ...), or "".
QString folderCover(const QString& folder);

// The front picture of the file's tag (else its first picture), with the
// extension its bytes call for; empty when there is none of JPEG or PNG.
struct Picture {
  QByteArray bytes;
  QString extension;
};
Picture tagPicture(const QString& path);

// "jpg" or "png" from an image's first bytes, else "".
QString imageExtension(const QByteArray& head);

}  // namespace prepare
