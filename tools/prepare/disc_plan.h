// What goes on the disc and under which names: albums in order with their
// tracks numbered without gaps, the singles, the album art, the catalogue.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "tools/prepare/collection.h"

namespace prepare {

struct PlannedTrack {
  const SourceFile* source = nullptr;
  QString name;  // in the disc's root
};

struct PlannedPicture {
  QString fromFile;   // an image file, or
  QString fromTagOf;  // the MP3 file whose tag holds the picture
  QString name;       // "" when there is no picture
};

struct PlannedAlbum {
  QString name;  // as the catalogue lists it
  std::vector<PlannedTrack> tracks;
  PlannedPicture cover;
};

struct Plan {
  std::vector<PlannedAlbum> albums;
  std::vector<PlannedTrack> singles;
  PlannedPicture discCover;
  qint64 audioBytes = 0;
};

// The plan for `collection`, or the reason there is none (a limit of the
// disc's numbering is passed: what, where, and what to do), in `error`.
// `discCoverFolder`, when it holds a cover picture, gives the disc's own.
std::optional<Plan> makePlan(const Collection& collection, const QString& discCoverFolder, QString& error);

}  // namespace prepare
