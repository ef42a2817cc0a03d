// The texts a music file's tags give a track, read as the tagger wrote
// them: each from the ID3v2 tag (any version; Latin-1, UTF-16 or UTF-8
// text), else the APE tag, else the ID3v1 tag. The jukebox tells the
// desktop these; zemba-prepare groups and names the files by them.
#pragma once

#include <QByteArray>
#include <QString>

namespace TagLib::MPEG {
class File;
}

namespace disc {

// Empty or 0 where no tag says anything.
struct TrackTags {
  QString title;
  QString artist;
  QString album;
  QString albumArtist;
  int track = 0;  // "3/12" gives 3
  int discNumber = 0;
};

// The tags of the file at `localPath` (the name's bytes on the medium), opened for reading only (a source is
// never written, whatever the library might decide to mend). Only the tags
// are read, never the stream: a few small reads, and one of the whole
// ID3v2 tag. A file that cannot be read has no tags.
TrackTags readTrackTags(const QByteArray& localPath);

// Keeps TagLib's notes on odd tags quiet; once per process, from any thread.
void silenceTagLib();

// The same from a file the caller has open.
TrackTags trackTags(TagLib::MPEG::File& file);

}  // namespace disc
