// Whether the engine takes a file: it opens and holds a playable MPEG
// audio stream. Each check reads the file with a decoder of its own and
// leaves the engine's open file alone, on any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace prepare {

struct StreamCheck {
  bool playable = false;
  int seconds = 0;  // the stream's length
  QString reason;   // why not, when not playable
};

// `localPath`: the name's own bytes.
StreamCheck checkStream(const QByteArray& localPath);

// True for a regular file, or a link to one: what may be read as a track.
// A pipe would hold the reader until a writer comes, a device may never end.
bool isRegularFile(const QByteArray& localPath);

}  // namespace prepare
