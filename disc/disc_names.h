// The names of a prepared disc's files: album tracks "AA_TT Title.mp3",
// singles (any other MP3 name of the root), the catalogue and the album
// art, and the rules that keep a name usable on the media discs are made
// on: FAT, ISO 9660 with Joliet, and the jukebox's own reading of names.
#pragma once

#include <QString>

#include <optional>

namespace disc {

inline const QString kCatalogueName = QStringLiteral("zemba.ini");
inline const QString kTrackExtension = QStringLiteral(".mp3");

// Album and track numbers are written with two digits.
constexpr int kMostAlbums = 99;
constexpr int kMostTracks = 99;

// Joliet keeps at most 64 UTF-16 units of a name, extension included.
constexpr int kLongestName = 64;

// "AA_TT " before a track's title.
constexpr int kTrackPrefixLength = 6;

// "07" for 7.
QString twoDigits(int number);

// A name whose third character is "_" belongs to an album; every other
// MP3 name of the root is a single.
bool isAlbumTrackName(const QString& name);

// `text` made fit for a file name: characters that FAT or Joliet refuse
// are replaced by look-alikes that both take, control characters and runs
// of blanks become one blank, the text is composed (NFC), and blanks and
// dots at its ends are dropped (FAT drops trailing ones itself).
QString safeNameText(const QString& text);

// `text` cut to at most `units` UTF-16 units without splitting a
// character, with the blanks and dots left at its end dropped.
QString cutToLength(const QString& text, int units);

// "AA_TT Title.mp3" within the Joliet limit; an empty title becomes
// "Track TT".
QString trackFileName(int album, int track, const QString& title);

// The name of a single: the text made safe, within the limit, and never
// read as an album's track or hidden (no leading dot, no "_" third, and no
// two leading digits that could name an album).
QString singleFileName(const QString& text);

// The album's picture beside its tracks, "AA_cover.jpg" (or ".png"), and
// the disc's, "cover.jpg".
QString albumCoverName(int album, const QString& extension);
QString discCoverName(const QString& extension);

// The parts of an album track's name.
struct TrackName {
  int album = 0;
  int track = 0;
  QString title;
};

// The album number, track number and title of "AA_TT Title.mp3", or
// nothing when an album's name has another form.
std::optional<TrackName> parseTrackName(const QString& name);

}  // namespace disc
