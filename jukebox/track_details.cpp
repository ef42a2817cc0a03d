#include "jukebox/track_details.h"

#include "disc/collection.h"
#include "jukebox/file_list.h"
#include "jukebox/jukebox.h"

#include <QFileInfo>

namespace jukebox {

namespace {

// "AA_TT Title.mp3": the album and track numbers, then the title.
bool isNumberedTrack(const QString& name) { return name.size() >= 6 && name[2] == u'_'; }

QString withoutExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot > 0 ? name.left(dot) : name;
}

}  // namespace

QString albumArt(const QString& root, int albumNumber) {
  QStringList names;
  if (albumNumber > 0) names << numberPrefix(albumNumber) + QStringLiteral("_cover");
  names << QStringLiteral("cover") << QStringLiteral("folder");
  for (const QString& name : names) {
    for (const char* extension : {".jpg", ".png"}) {
      const QString path = resolveLetterCase(root + name + QLatin1String(extension));
      if (QFileInfo(path).isFile()) return path;
    }
  }
  return {};
}

TrackDetails describePlayingTrack(Jukebox& jukebox) {
  TrackDetails details;
  if (jukebox.playingFile().isEmpty()) return details;
  // The name it is listed under says its place; the file itself (another
  // name on a medium played without a catalogue) is what the desktop is
  // given, with the cover beside it.
  const QString name = QFileInfo(jukebox.playingFile()).fileName();
  details.file = disc::nameFromLocalBytes(jukebox.playingLocalFile());
  const QFileInfo file(details.file);
  // The catalogue's names, less the closing "Misc Singles".
  const QStringList& albums = jukebox.screen().AlbumList;
  int albumNumber = 0;
  if (isNumberedTrack(name)) {
    albumNumber = name.left(2).toInt();
    details.trackNumber = name.mid(3, 2).toInt();
    details.title = withoutExtension(name.mid(6));
    details.album = albumNumber < albums.size() ? albums[albumNumber - 1] : QString();
  } else {
    details.title = withoutExtension(name);
    details.album = kMiscSingles;
  }
  const disc::TrackTags& tags = jukebox.playingTags();
  if (!tags.title.isEmpty()) details.title = tags.title;
  if (!tags.album.isEmpty()) details.album = tags.album;
  if (tags.track > 0) details.trackNumber = tags.track;
  details.artist = tags.artist;
  details.albumArtist = tags.albumArtist;
  details.discNumber = tags.discNumber;
  details.art = albumArt(file.path() + u'/', albumNumber);
  return details;
}

}  // namespace jukebox
