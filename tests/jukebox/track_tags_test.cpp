// What the desktop is told of a track (its MPRIS metadata and
// notifications, and the name its sound stream carries), from tags written
// by TagLib into small MP3 files as taggers write them: ID3v2 before APE
// before ID3v1, text by text, then the catalogue and the file's name.
#include "disc_fixture.h"
#include "fake_control.h"
#include "jukebox/jukebox.h"
#include "jukebox/track_details.h"
#include "support/stream_fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <vector>

namespace {

struct Case {
  const char* file;
  std::vector<WrittenTag> tags;  // in the order they are written
  // What the desktop is told.
  QString title, artist, album, albumArtist;
  int trackNumber;
  int discNumber;
};

// The title's bytes as the tag's encoding writes them (UTF-16 in either
// byte order), so that each case holds the encoding it names.
bool holdsTitle(const QByteArray& file, const WrittenTag& tag) {
  switch (tag.kind) {
    case TagKind::Id3v23Utf16: {
      const QByteArray little(reinterpret_cast<const char*>(tag.title.utf16()), tag.title.size() * 2);
      QByteArray big = little;
      for (qsizetype i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
      return file.contains(little) || file.contains(big);
    }
    case TagKind::Id3v24Utf8:
    case TagKind::Ape: return file.contains(tag.title.toUtf8());
    case TagKind::Id3v23Latin1:
    case TagKind::Id3v1: return file.contains(tag.title.toLatin1());
  }
  return false;
}

}  // namespace

class TrackTagsTest : public QObject {
  Q_OBJECT
 private slots:
  void tagsAsWritten();
};

void TrackTagsTest::tagsAsWritten() {
  const QString joga = QStringLiteral("Jóga 1 — ünïcode");
  const std::vector<Case> cases{
      // The texts a tagger gave, not ID3v1's 30 Latin-1 characters beside them.
      {"01_01 Joga.mp3",
       {{TagKind::Id3v23Utf16, joga, "Björk", "Homogénic", "Björk Guðmundsdóttir", "3/10", "1/2"},
        {TagKind::Id3v1, "Joga 1 - unicode (ID3v1)", "Bjork", "Homogenic", "", "9", ""}},
       joga,
       "Björk",
       "Homogénic",
       "Björk Guðmundsdóttir",
       3,
       1},
      // A text ID3v2 does not hold comes from the APE tag.
      {"01_02 Utf8.mp3",
       {{TagKind::Id3v24Utf8, "Ωmega ✓ 日本", "Ünsal", "", "", "7", ""},
        {TagKind::Ape, "APE title", "APE artist", "Album from APE", "", "", ""}},
       "Ωmega ✓ 日本",
       "Ünsal",
       "Album from APE",
       "",
       7,
       0},
      // ID3v2 in Latin-1; the artist from ID3v1, read as Latin-1.
      {"01_03 Latin.mp3",
       {{TagKind::Id3v23Latin1, "Café Noël", "", "Été", "", "", ""},
        {TagKind::Id3v1, "Cafe Noel", "Zoë", "Ete", "", "", ""}},
       "Café Noël",
       "Zoë",
       "Été",
       "",
       3,
       0},
      {"01_04 Ape.mp3",
       {{TagKind::Ape, "Ápe Ñame", "Ápé", "Ape Album", "Various", "2/9", "2"}},
       "Ápe Ñame",
       "Ápé",
       "Ape Album",
       "Various",
       2,
       2},
      {"01_05 Old.mp3",
       {{TagKind::Id3v1, "Vieux été", "Ancien", "Disque", "", "4", ""}},
       "Vieux été",
       "Ancien",
       "Disque",
       "",
       4,
       0},
      // No tag: the title from the name, the album from the catalogue.
      {"01_06 Plain Name.mp3", {}, "Plain Name", "", "Morning", "", 6, 0},
      // No tag on a single: its name.
      {"Loose Song.mp3", {}, "Loose Song", "", "Misc Singles", "", 0, 0},
  };
  QStringList names;
  for (const Case& c : cases) names << QString::fromUtf8(c.file);
  const DiscFolder disc(names, "Morning\n");
  const std::vector<uint8_t> stream = fixtures::silent_stream({}, 4);
  for (const Case& c : cases) {
    const QString path = disc.root() + QString::fromUtf8(c.file);
    QVERIFY(writeFile(path, QByteArray(reinterpret_cast<const char*>(stream.data()),
                                       static_cast<qsizetype>(stream.size()))));
    for (const WrittenTag& tag : c.tags) {
      QVERIFY2(writeTag(path, tag), c.file);
      QVERIFY2(holdsTitle(fileBytes(path), tag), c.file);
    }
  }

  FakeControl control;
  jukebox::Jukebox jukebox(control, jukebox::DriveInfo(drivesWith({{u'e', disc.root()}})), QDir::tempPath());
  jukebox.tick();  // finds the disc and starts album 1
  for (const Case& c : cases) {
    if (c.album == jukebox::kMiscSingles) {
      jukebox.chooseAlbum(1);  // the singles, after the catalogue's one album
    } else if (&c != &cases.front()) {
      control.finishTrack();
      jukebox.tick();
    }
    QCOMPARE(QFileInfo(jukebox.playingFile()).fileName(), QString::fromUtf8(c.file));
    const jukebox::TrackDetails track = jukebox::describePlayingTrack(jukebox);
    QCOMPARE(QStringList({track.title, track.artist, track.album, track.albumArtist}),
             QStringList({c.title, c.artist, c.album, c.albumArtist}));
    QCOMPARE(std::make_pair(track.trackNumber, track.discNumber),
             std::make_pair(c.trackNumber, c.discNumber));
    // The sound mixer's name for the stream.
    QCOMPARE(control.mediaName, QStringList({c.title, c.artist}));
  }
}

QObject* newTrackTagsTest() { return new TrackTagsTest; }

#include "track_tags_test.moc"
