// What goes on the disc and under which names: albums in order with their
// tracks numbered without gaps, the singles, the album art, the catalogue.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "disc/collection.h"

namespace disc {

struct PlannedTrack {
  const SourceFile* source = nullptr;
  QString name;  // in the disc's root
};

struct PlannedPicture {
  QString fromFile;      // an image file, or
  QByteArray fromTagOf;  // the MP3 file whose tag holds the picture
  QString name;          // "" when there is no picture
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
  QStringList leftOut;  // "PATH: why", past the limits where they are kept to
};

// What a collection beyond the disc's numbering becomes.
enum class Limits {
  Refuse,  // no plan: a disc is written whole or not at all
  KeepTo,  // the first 99 albums of the first 99 tracks each; the rest left out
};

// The plan for `collection`, or the reason there is none (a limit of the
// disc's numbering is passed: what, where, and what to do), in `error`.
// `discCoverFolder`, when it holds a cover picture, gives the disc's own.
std::optional<Plan> makePlan(const Collection& collection, const QString& discCoverFolder, QString& error,
                             Limits limits = Limits::Refuse);

// The catalogue's names of the plan's albums, in order.
QStringList albumNames(const Plan& plan);

}  // namespace disc
