// What the desktop is told about the playing track: its texts from the
// file's tags as written (ID3v2, else APE, else ID3v1), else from the
// catalogue and its name, and the disc's picture for it.
#pragma once

#include <QString>
#include <QStringList>

namespace jukebox {

class Jukebox;

struct TrackDetails {
  QString file;  // full name; empty when no track has played
  QString title;
  QString artist;  // empty when the tag names none
  QString album;
  QString albumArtist;  // empty when the tag names none
  int trackNumber = 0;  // the tag's, else the name's; 0 for an untagged single
  int discNumber = 0;   // 0 when the tag says none
  QString art;          // full name of the picture; empty when the disc has none
};

// The track the last start played.
TrackDetails describePlayingTrack(Jukebox& jukebox);

// The picture for album `albumNumber` (0: a single) on the disc whose root
// is `root`: the album's own "AA_cover" picture, else the whole disc's
// "cover" or "folder" picture, JPEG or PNG, in any letter case.
QString albumArt(const QString& root, int albumNumber);

}  // namespace jukebox
