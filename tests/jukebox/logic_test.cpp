// The jukebox's behaviour over a fake player control and discs made in
// temporary folders: scan, catalogue, lists, sequencing, information view.
#include "disc_fixture.h"
#include "fake_control.h"
#include "jukebox/jukebox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <memory>
#include <random>

using jukebox::Jukebox;

namespace {

const QStringList kStandardFiles{"01_01 Dawn.mp3", "01_02 Sunrise.mp3", "02_01 Riff.mp3", "03_01 Intro.mp3",
                                 "03xyz.mp3",      "03_09 Cover.jpg",   "Song.mp3",       "Zed.MP3"};
const QByteArray kStandardCatalogue = "Morning\n\"Rock, Pop\"\nThird\n";

struct Rig {
  explicit Rig(std::vector<jukebox::Drive> drives)
      : jukebox(control, jukebox::DriveInfo(std::move(drives)), QDir::tempPath()) {}
  explicit Rig(const DiscFolder& disc) : Rig(drivesWith({{u'e', disc.root()}})) {}

  // The tick that finds the disc starts album 1.
  void startDisc() { jukebox.tick(); }
  // The playing track ends and the timer notices it (a single needs a
  // second tick).
  void endTrack() {
    control.finishTrack();
    jukebox.tick();
    if (jukebox.state().playerState == jukebox::kSingleDue) jukebox.tick();
  }
  // Lines the jukebox has for the user, collected from now on.
  QStringList& collectNotices() {
    jukebox.notice = [this](const QString& line) { notices << line; };
    return notices;
  }

  FakeControl control;
  Jukebox jukebox;
  QStringList notices;
};

}  // namespace

class LogicTest : public QObject {
  Q_OBJECT
 private slots:
  void driveScan();
  void albumListFromTheCatalogue_data();
  void albumListFromTheCatalogue();
  void catalogueThatCannotBeRead();
  void firstStartAfterTheDiscIsFound();
  void trackListsAcrossAlbumEndsAndFilters();
  void startsThatCannotPlayAreSkipped();
  void discWhereNothingPlays();
  void discTakenOut();
  void trackEndsFollowedBetweenTicks();
  void catalogueThatIsNotText();
  void miscSingles();
  void miscSinglesWithoutSingles();
  void randomPicksRepeatAcrossRuns();
  void gaplessStartsFollowTheSequence_data();
  void gaplessStartsFollowTheSequence();
  void replayGainFollowsHowTracksPlay();
  void trayToolTip_data();
  void trayToolTip();
  void discInformationView_data();
  void discInformationView();
  void rescanStopsAndFindsTheDiscAgain();
  void eventsNeverNest();
  void trackNamesDifferingInLetterCase();
  void waitsForTheSoundDevice();
  void desktopPauseStopAndResume();
  void desktopNextAndPrevious();
  void desktopSeekAndVolume();
  void discResumedWhereItWasLeft();
  void placesKeptForTheLastFiftyDiscs();
};

void LogicTest::driveScan() {
  const DiscFolder first({"01_01 A.mp3"}, "First\n");
  const DiscFolder second({"01_01 B.mp3"}, "Second\n");
  const DiscFolder upperCase({"01_01 C.mp3"}, "Upper\n", QStringLiteral("ZEMBA.INI"));
  const QString unreadable = QStringLiteral("/nonexistent/zemba-test/");
  using jukebox::Drive;
  using jukebox::kDriveCdrom;
  using jukebox::kDriveFixed;
  struct Case {
    const char* name;
    std::vector<Drive> drives;
    QString expectedDrive;       // the last CD-ROM drive probed successfully
    QStringList expectedAlbums;  // empty: no disc loaded
  };
  const std::vector<Case> cases{
      {"no prepared disc", drivesWith({}), "", {}},
      {"catalogue on a fixed drive", {{u'c', kDriveFixed, first.root()}}, "", {}},
      {"drives A and B are never probed",
       {{u'a', kDriveCdrom, first.root()}, {u'b', kDriveCdrom, first.root()}},
       "",
       {}},
      {"first letter wins",
       {{u'f', kDriveCdrom, first.root()}, {u'd', kDriveCdrom, second.root()}},
       "d",
       {"Second", "Misc Singles"}},
      {"upper-case catalogue name", {{u'd', kDriveCdrom, upperCase.root()}}, "d", {}},
      {"space -1 is passed over",
       {{u'd', kDriveCdrom, unreadable}, {u'f', kDriveCdrom, first.root()}},
       "f",
       {"First", "Misc Singles"}},
  };
  for (const Case& c : cases) {
    Rig rig(c.drives);
    rig.jukebox.tick();
    const auto& state = rig.jukebox.state();
    QVERIFY2(state.discDrive == c.expectedDrive, c.name);
    QVERIFY2(rig.jukebox.screen().AlbumList == c.expectedAlbums, c.name);
    // The tick that finds the disc starts album 1, track 1 at once.
    const bool found = !c.expectedAlbums.isEmpty();
    QVERIFY2(state.playerState == (found ? jukebox::kAlbumTrackPlaying : jukebox::kScanning), c.name);
    QVERIFY2(state.trackNumber == (found ? 1 : 0), c.name);
    QVERIFY2(rig.control.calls.isEmpty() != found, c.name);
  }
}

void LogicTest::albumListFromTheCatalogue_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QStringList>("items");
  QTest::newRow("commas separate") << QByteArray("Rock, Pop") << QStringList{"Rock", "Pop"};
  QTest::newRow("quotes hold commas") << QByteArray("\"Rock, Pop\"") << QStringList{"Rock, Pop"};
  QTest::newRow("empty catalogue") << QByteArray("") << QStringList{};
  QTest::newRow("blanks, empty lines, CRLF")
      << QByteArray("  Jazz  \r\n\r\n \nBlues\n") << QStringList{"Jazz", "Blues"};
  QTest::newRow("empty place between commas") << QByteArray("A,,B") << QStringList{"A", "", "B"};
  QTest::newRow("text after a closing quote") << QByteArray("\"Q\" tail, Next") << QStringList{"Q", "Next"};
  QTest::newRow("unclosed quote ends at the line end")
      << QByteArray("\"Open, still\r\nNext\n\"Last") << QStringList{"Open, still", "Next", "Last"};
  QTest::newRow("UTF-8 and ISO-8859-1 bytes")
      << QByteArray("Caf\xc3\xa9\nNa\xefve") << QStringList{QStringLiteral("Café"), QStringLiteral("Naïve")};
  QTest::newRow("byte-order mark") << QByteArray(
                                          "\xEF\xBB\xBF"
                                          "First")
                                   << QStringList{"First"};
}

// The catalogue's own reading is tested in tests/disc; the jukebox shows
// its items and closes the list with "Misc Singles".
void LogicTest::albumListFromTheCatalogue() {
  QFETCH(QByteArray, text);
  QFETCH(QStringList, items);
  const DiscFolder disc({}, text);
  Rig rig(disc);
  rig.jukebox.tick();
  QCOMPARE(rig.jukebox.screen().AlbumList, items + QStringList{"Misc Singles"});
}

void LogicTest::catalogueThatCannotBeRead() {
  const DiscFolder disc({"01_01 A.mp3"}, "One\nstate2\nTwo\n");
  Rig rig(disc);
  rig.jukebox.tick();
  rig.jukebox.tick();
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kScanning);
  QCOMPARE(rig.jukebox.screen().AlbumList, QStringList{"One"});
  QVERIFY(rig.control.calls.isEmpty());
}

void LogicTest::firstStartAfterTheDiscIsFound() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  rig.startDisc();
  QCOMPARE(rig.control.calls, (QStringList{"StopPlaying", "LoadMp3File", "TotalSeconds", "Play"}));
  QCOMPARE(rig.control.loadPaths, QStringList{disc.root() + "01_01 Dawn.mp3"});
  const auto& screen = rig.jukebox.screen();
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kAlbumTrackPlaying);
  QCOMPARE(screen.panelAlbum, "Morning");
  QCOMPARE(screen.panelTrack, "Dawn");
  QCOMPARE(screen.AlbumList, (QStringList{"Morning", "Rock, Pop", "Third", "Misc Singles"}));
  QCOMPARE(screen.trackList, (QStringList{"Dawn", "Sunrise"}));
  QCOMPARE(screen.singles, (QStringList{"03xyz.mp3", "Song.mp3", "Zed.MP3"}));
  QVERIFY(screen.shown == jukebox::ShownList::Albums);  // starting never changes the list shown
  // A track that goes on playing starts nothing new.
  rig.jukebox.tick();
  QCOMPARE(rig.control.loadPaths.size(), 1);
}

void LogicTest::trackListsAcrossAlbumEndsAndFilters() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  rig.startDisc();
  for (int k = 0; k < 3; ++k) rig.endTrack();
  QCOMPARE(rig.control.loadedNames(),
           (QStringList{"01_01 Dawn.mp3", "01_02 Sunrise.mp3", "02_01 Riff.mp3", "03_01 Intro.mp3"}));
  QCOMPARE(rig.jukebox.screen().trackList, (QStringList{"Intro", "03xyz"}));
  QCOMPARE(rig.jukebox.screen().panelAlbum, "Third");
  // Album 3's second entry is no numbered track: its rebuilt name finds no
  // file, and the file it was listed from plays. The last album leads
  // straight to album 1.
  rig.endTrack();
  QCOMPARE(rig.jukebox.screen().panelTrack, "03xyz");
  rig.endTrack();
  QCOMPARE(rig.control.loadedNames().mid(4), (QStringList{"03xyz.mp3", "01_01 Dawn.mp3"}));
  QCOMPARE(rig.jukebox.state().albumNumber, 1);
  // Chosen from the list, an album lists the same MP3 files: the cover
  // picture with the album's number is no track.
  rig.jukebox.chooseAlbum(2);
  QCOMPARE(rig.jukebox.fileList().pattern(), "*.*");
  QCOMPARE(rig.jukebox.screen().trackList, (QStringList{"Intro", "03xyz"}));
  QCOMPARE(rig.jukebox.screen().AlbumTrackList, "Tracks:");
  QVERIFY(rig.jukebox.screen().shown == jukebox::ShownList::Tracks);
  QCOMPARE(rig.control.loadedNames().last(), "03_01 Intro.mp3");
  // Choosing a track starts that entry.
  rig.jukebox.chooseTrack(1);
  QCOMPARE(rig.control.loadedNames().last(), "03xyz.mp3");
  QCOMPARE(rig.jukebox.screen().panelTrack, "03xyz");
}

void LogicTest::startsThatCannotPlayAreSkipped() {
  // Album 1: a gap in the numbering, a file the engine refuses and a name
  // of another form; album 2 has no tracks at all.
  DiscFolder disc({"01_01 Dawn.mp3", "01_02 Noon.mp3", "01_04 Dusk.mp3", "01_05 Night.mp3", "01_06x Late.mp3",
                   "03_01 Riff.mp3"},
                  "Day\nNothing\nRock\n");
  disc.write("01_05 Night.mp3", "");
  Rig rig(disc);
  QStringList& notices = rig.collectNotices();
  rig.startDisc();
  QCOMPARE(rig.jukebox.screen().trackList, (QStringList{"Dawn", "Noon", "Dusk", "Night", " Late"}));
  QStringList toolTips;
  rig.jukebox.trackStarted = [&toolTips](const QString& text) { toolTips << text; };
  for (int k = 0; k < 4; ++k) rig.endTrack();
  // Every good track once, in order; the refused one is passed over at once.
  QCOMPARE(rig.control.loadedNames(), (QStringList{"01_01 Dawn.mp3", "01_02 Noon.mp3", "01_04 Dusk.mp3",
                                                   "01_05 Night.mp3", "01_06x Late.mp3", "03_01 Riff.mp3"}));
  QCOMPARE(rig.control.calls.count("Play"), 5);
  QCOMPARE(toolTips, (QStringList{"ZEMBA: Noon  1min", "ZEMBA: Dusk  1min", "ZEMBA:  Late  1min",
                                  "ZEMBA: Riff  1min"}));
  QCOMPARE(rig.jukebox.screen().panelAlbum, "Rock");
  QCOMPARE(notices,
           QStringList{"skipped " + disc.root() + "01_05 Night.mp3: holds no MPEG audio that can be played"});
  // Round again: the refused file is skipped once more but named only once.
  for (int k = 0; k < 5; ++k) rig.endTrack();
  QCOMPARE(rig.control.loadedNames().count("01_05 Night.mp3"), 2);
  QCOMPARE(notices.size(), 1);
  // A file gone since the album was listed cannot even be opened.
  rig.endTrack();
  QCOMPARE(rig.control.loadedNames().last(), "01_01 Dawn.mp3");
  QVERIFY(QFile::remove(disc.folder.filePath("01_02 Noon.mp3")));
  rig.endTrack();
  QCOMPARE(rig.control.loadedNames().last(), "01_04 Dusk.mp3");
  QCOMPARE(notices.size(), 2);
  QVERIFY2(notices.last().startsWith("skipped " + disc.root() + "01_02 Noon.mp3: cannot be opened"),
           qPrintable(notices.last()));
}

void LogicTest::discWhereNothingPlays() {
  DiscFolder disc({}, "Day\n");
  for (const char* name : {"01_01 A.mp3", "01_02 B.mp3", "Single.mp3"}) disc.write(name, "");
  Rig rig(disc);
  QStringList& notices = rig.collectNotices();
  rig.startDisc();
  QCOMPARE(rig.control.calls.count("Play"), 0);
  QCOMPARE(notices.size(), 3);
  QVERIFY2(notices.last().startsWith("nothing on the disc"), qPrintable(notices.last()));
  // It rests with no file loaded until the user chooses again.
  QCOMPARE(rig.control.status, 0);
  QVERIFY(!rig.jukebox.awaitsTrackEnd());
  const int loads = rig.control.loadPaths.size();
  for (int k = 0; k < 3; ++k) rig.jukebox.tick();
  QCOMPARE(rig.control.loadPaths.size(), loads);
}

void LogicTest::discTakenOut() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  const QString away = disc.folder.path() + "-out";
  Rig rig(disc);
  QStringList& notices = rig.collectNotices();
  rig.startDisc();
  QCOMPARE(rig.control.status, 1);
  QVERIFY(QDir().rename(disc.folder.path(), away));
  rig.jukebox.tick();
  // Back to waiting: the track stops and the engine lets go of the file.
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kScanning);
  QCOMPARE(rig.control.calls.mid(rig.control.calls.size() - 2), (QStringList{"StopPlaying", "CloseMp3File"}));
  QCOMPARE(notices, QStringList{"the disc at " + disc.root() + " is gone; waiting for a disc"});
  // The window waits as at the start: nothing of the gone disc is named.
  const jukebox::JukeboxScreen& screen = rig.jukebox.screen();
  const jukebox::JukeboxScreen waiting;
  QCOMPARE(screen.AlbumList, waiting.AlbumList);
  QCOMPARE(screen.trackList, waiting.trackList);
  QCOMPARE(screen.trackInfo, waiting.trackInfo);
  QCOMPARE(screen.panelAlbum, waiting.panelAlbum);
  QCOMPARE(screen.panelTrack, waiting.panelTrack);
  QCOMPARE(screen.AlbumTrackList, waiting.AlbumTrackList);
  QCOMPARE(screen.shown, waiting.shown);
  QCOMPARE(screen.trayToolTip, waiting.trayToolTip);
  QCOMPARE(rig.jukebox.playingFile(), QString());
  const int loads = rig.control.loadPaths.size();
  for (int k = 0; k < 3; ++k) rig.jukebox.tick();
  rig.jukebox.chooseAlbum(1);
  rig.jukebox.playRandomly();
  QCOMPARE(rig.control.loadPaths.size(), loads);
  QCOMPARE(notices.size(), 1);
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kScanning);
  // Put back, it is found again and plays from album 1.
  QVERIFY(QDir().rename(away, disc.folder.path()));
  rig.jukebox.playInOrder();
  rig.startDisc();
  QCOMPARE(rig.control.loadedNames().last(), "01_01 Dawn.mp3");
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kAlbumTrackPlaying);
}

void LogicTest::trackEndsFollowedBetweenTicks() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  QVERIFY(!rig.jukebox.awaitsTrackEnd());
  rig.startDisc();
  QVERIFY(rig.jukebox.awaitsTrackEnd());
  rig.jukebox.followTrackEnd();
  QCOMPARE(rig.control.loadPaths.size(), 1);
  rig.control.finishTrack();
  rig.jukebox.followTrackEnd();
  QCOMPARE(rig.control.loadedNames().last(), "01_02 Sunrise.mp3");
  // A single's end is acted on at the following poll.
  rig.jukebox.chooseAlbum(3);
  rig.control.finishTrack();
  rig.jukebox.followTrackEnd();
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kSingleDue);
  QVERIFY(rig.jukebox.awaitsTrackEnd());
  rig.jukebox.followTrackEnd();
  QCOMPARE(rig.control.loadedNames().last(), "Song.mp3");
  // Nothing to follow once the control holds no file (the information view).
  rig.jukebox.showDiscInfo();
  rig.jukebox.followTrackEnd();
  QVERIFY(!rig.jukebox.awaitsTrackEnd());
}

void LogicTest::catalogueThatIsNotText() {
  QByteArray noise(4096, '\0');
  std::mt19937 random(7);
  for (char& byte : noise) byte = static_cast<char>(random());
  for (const QByteArray& text : {noise, QByteArray("Rock\nPop\x1a"), QByteArray("Tab\there\r\n")}) {
    const DiscFolder disc({"01_01 Dawn.mp3"}, text);
    Rig rig(disc);
    QStringList& notices = rig.collectNotices();
    rig.startDisc();
    rig.jukebox.tick();
    // The disc plays all the same; a damaged catalogue is said once.
    QCOMPARE(rig.control.loadedNames(), QStringList{"01_01 Dawn.mp3"});
    QCOMPARE(notices.size(), text == noise ? 1 : 0);
    if (text == noise)
      QVERIFY(notices.first().endsWith("zemba.ini is not plain text; album names may be garbled"));
  }
}

void LogicTest::miscSingles() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  rig.startDisc();
  rig.jukebox.chooseAlbum(3);
  const auto& screen = rig.jukebox.screen();
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kSinglePlaying);
  QCOMPARE(screen.trackList, (QStringList{"03xyz.mp3", "Song.mp3", "Zed.MP3"}));
  QCOMPARE(screen.panelAlbum, "Misc Singles");
  QCOMPARE(screen.panelTrack, "03xyz");
  QCOMPARE(screen.AlbumTrackList, "Albums:");  // the heading keeps its text
  rig.endTrack();
  rig.endTrack();
  QCOMPARE(screen.panelTrack, "Zed");
  // After the last single the singles start again.
  rig.endTrack();
  QCOMPARE(rig.control.loadedNames().mid(1), (QStringList{"03xyz.mp3", "Song.mp3", "Zed.MP3", "03xyz.mp3"}));
  QCOMPARE(screen.trackList, (QStringList{"03xyz.mp3", "Song.mp3", "Zed.MP3"}));
}

void LogicTest::miscSinglesWithoutSingles() {
  const DiscFolder disc({"01_01 Dawn.mp3", "02_01 Riff.mp3"}, "Morning\nNoon\n");
  Rig rig(disc);
  rig.startDisc();
  rig.jukebox.showTrackList();
  const int callsBefore = rig.control.calls.size();
  rig.jukebox.chooseAlbum(2);
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kScanning);
  QVERIFY(rig.jukebox.screen().shown == jukebox::ShownList::Albums);
  QCOMPARE(rig.jukebox.screen().AlbumTrackList, "Tracks:");
  QCOMPARE(rig.control.calls.size(), callsBefore);  // the playing track goes on
  // The rescan reloads the disc and album 1 starts again.
  rig.startDisc();
  QCOMPARE(rig.control.loadedNames(), (QStringList{"01_01 Dawn.mp3", "01_01 Dawn.mp3"}));
}

void LogicTest::randomPicksRepeatAcrossRuns() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  auto picks = [&disc] {
    Rig rig(disc);
    rig.startDisc();
    rig.jukebox.playRandomly();
    QStringList names{rig.control.loadedNames().last()};
    [&] { QCOMPARE(rig.jukebox.screen().panelTrack, names.last()); }();
    for (int k = 0; k < 6; ++k) {
      rig.endTrack();
      names << rig.control.loadedNames().last();
    }
    [&] {
      QCOMPARE(rig.jukebox.screen().panelAlbum, "Random Play");
      QVERIFY(rig.jukebox.screen().randomPlayShown);
      // Back to in-order play, the playing track goes on.
      const int callsBefore = rig.control.calls.size();
      rig.jukebox.playInOrder();
      QCOMPARE(rig.control.calls.size(), callsBefore);
      QVERIFY(!rig.jukebox.screen().randomPlayShown);
    }();
    return names;
  };
  const QStringList first = picks();
  QCOMPARE(picks(), first);
  const QStringList mp3s{"01_01 Dawn.mp3", "01_02 Sunrise.mp3", "02_01 Riff.mp3", "03_01 Intro.mp3",
                         "03xyz.mp3",      "Song.mp3",          "Zed.MP3"};
  for (const QString& name : first) QVERIFY2(mp3s.contains(name), qPrintable(name));
  QVERIFY(QSet<QString>(first.begin(), first.end()).size() > 1);
}

void LogicTest::gaplessStartsFollowTheSequence_data() {
  QTest::addColumn<bool>("random");
  QTest::newRow("in order") << false;
  QTest::newRow("random") << true;
}

// With a control that queues, each next track is queued while one plays
// and taken over when it sounds: the tracks, their texts and the random
// picks are those that stopping and loading gives, also across a skip.
void LogicTest::gaplessStartsFollowTheSequence() {
  QFETCH(bool, random);
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  struct Heard {
    QStringList files, tracks, toolTips;
  };
  auto play = [&disc, random](bool queues) {
    Rig rig(disc);
    rig.control.queues = queues;
    rig.startDisc();
    if (random) rig.jukebox.playRandomly();
    Heard heard;
    auto note = [&] {
      heard.files << QFileInfo(rig.control.loaded).fileName();
      heard.tracks << rig.jukebox.screen().panelTrack + " / " + rig.jukebox.screen().panelAlbum;
      heard.toolTips << rig.jukebox.screen().trayToolTip;
    };
    note();
    for (int k = 0; k < 8; ++k) {
      if (k == 4) {
        rig.jukebox.nextTrack();  // the listener skips: queued tracks go
      } else if (queues) {
        rig.control.takeQueued();
        rig.jukebox.followTrackEnd();  // the file after it is queued now
        rig.control.switchToQueued();
        rig.jukebox.followTrackEnd();
      } else {
        rig.endTrack();
      }
      note();
    }
    if (queues) {
      [&] {
        QCOMPARE(rig.control.calls.count("LoadMp3File"), random ? 3 : 2);  // the first starts and the skip
        QCOMPARE(rig.control.heardPaths.size(), 7);
      }();
    }
    return heard;
  };
  const Heard stopping = play(false);
  const Heard gapless = play(true);
  QCOMPARE(gapless.files, stopping.files);
  QCOMPARE(gapless.tracks, stopping.tracks);
  QCOMPARE(gapless.toolTips, stopping.toolTips);
}

// Automatic levelling: album gain for an album's tracks in order, loaded
// or queued; track gain at random and for the singles; the listener's
// mode is passed on as it is.
void LogicTest::replayGainFollowsHowTracksPlay() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  rig.control.queues = true;
  rig.startDisc();
  rig.control.takeQueued();
  rig.jukebox.followTrackEnd();
  rig.jukebox.chooseAlbum(3);
  rig.jukebox.setReplayGain(jukebox::kReplayGainTrack);
  rig.jukebox.playRandomly();
  rig.jukebox.setReplayGain(jukebox::kReplayGainOff);
  rig.jukebox.playInOrder();
  rig.jukebox.chooseAlbum(1);
  QCOMPARE(rig.jukebox.replayGain(), jukebox::kReplayGainOff);
  // Mode, then 1 for album gain in automatic mode, at each load and queue.
  QCOMPARE(rig.control.gainsAtFiles,
           (QStringList{"Load 01_01 Dawn.mp3 3,1", "Queue 01_02 Sunrise.mp3 3,1", "Queue 02_01 Riff.mp3 3,1",
                        "Load 03xyz.mp3 3,0", "Queue Song.mp3 3,0",  // the singles
                        "Load Song.mp3 1,0", "Queue Zed.MP3 1,0",    // random picks
                        "Queue Zed.MP3 0,0",                         // in order again: the next single
                        "Load 02_01 Riff.mp3 0,1", "Queue 03_01 Intro.mp3 0,1"}));
}

void LogicTest::trayToolTip_data() {
  QTest::addColumn<int>("seconds");
  QTest::addColumn<QString>("toolTip");
  QTest::newRow("215 s") << 215 << "ZEMBA: Dawn  3.5min";
  QTest::newRow("45 s") << 45 << "ZEMBA: Dawn  .75min";
  QTest::newRow("615 s") << 615 << "ZEMBA: Dawn  10.min";
}

void LogicTest::trayToolTip() {
  QFETCH(int, seconds);
  QFETCH(QString, toolTip);
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  QCOMPARE(rig.jukebox.screen().trayToolTip, "ZEMBA Player");
  rig.control.secondsByName["01_01 Dawn.mp3"] = seconds;
  QString printed;
  rig.jukebox.trackStarted = [&printed](const QString& text) { printed = text; };
  rig.startDisc();
  QCOMPARE(rig.jukebox.screen().trayToolTip, toolTip);
  QCOMPARE(printed, toolTip);
}

void LogicTest::discInformationView_data() {
  QTest::addColumn<int>("secondsPerFile");
  QTest::addColumn<QString>("durationLine");
  QTest::newRow("75 minutes") << 375 << "CD Duration:  1.25hrs";
  QTest::newRow("45 minutes") << 225 << "CD Duration:  .75hrs";
}

void LogicTest::discInformationView() {
  QFETCH(int, secondsPerFile);
  QFETCH(QString, durationLine);
  QStringList files{"notes.txt"};
  for (int album = 1; album <= 4; ++album) {
    for (int track = 1; track <= 3; ++track) files << QStringLiteral("0%1_0%2 T.mp3").arg(album).arg(track);
  }
  const DiscFolder disc(files, "A\nB\nC\nD\n");
  Rig rig(disc);
  rig.control.defaultSeconds = secondsPerFile;
  rig.startDisc();
  QStringList shownWhileScanning;
  rig.jukebox.redrawNow = [&] { shownWhileScanning = rig.jukebox.screen().trackInfo; };
  const auto stateBefore = rig.jukebox.state();
  rig.jukebox.showDiscInfo();
  QCOMPARE(shownWhileScanning, QStringList{"Scanning Disc..."});
  QCOMPARE(rig.jukebox.screen().trackInfo, (QStringList{durationLine, "Track Count:  12", "Albums:  4"}));
  QCOMPARE(rig.jukebox.screen().AlbumTrackList, "ZEMBA Info:");
  QVERIFY(rig.jukebox.screen().shown == jukebox::ShownList::Info);
  QCOMPARE(rig.jukebox.state().playerState, stateBefore.playerState);
  QCOMPARE(rig.jukebox.state().trackNumber, stateBefore.trackNumber);
  // The control holds no file now, so the timer starts nothing.
  const int loads = rig.control.loadPaths.size();
  rig.jukebox.tick();
  QCOMPARE(rig.control.loadPaths.size(), loads);
  QCOMPARE(rig.jukebox.fileList().pattern(), "*.*");
}

void LogicTest::rescanStopsAndFindsTheDiscAgain() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  rig.startDisc();
  rig.endTrack();
  rig.jukebox.rescan();
  QCOMPARE(rig.control.calls.last(), "StopPlaying");
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kScanning);
  rig.startDisc();
  QCOMPARE(rig.control.loadedNames().last(), "01_01 Dawn.mp3");
}

void LogicTest::eventsNeverNest() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  rig.jukebox.tick();
  // While the control holds the start (a message box), the timer and the
  // user's clicks come in; they are dropped, not run inside it.
  rig.control.whileLoading = [&rig] {
    rig.jukebox.tick();
    rig.jukebox.chooseAlbum(1);
    rig.jukebox.playRandomly();
    rig.jukebox.rescan();
  };
  rig.jukebox.tick();
  QCOMPARE(rig.control.loadedNames(), QStringList{"01_01 Dawn.mp3"});
  QCOMPARE(rig.control.calls, (QStringList{"StopPlaying", "LoadMp3File", "TotalSeconds", "Play"}));
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kAlbumTrackPlaying);
  QCOMPARE(rig.jukebox.state().playMode, jukebox::kPlayInOrder);
  // Once the start is over, events are handled again.
  rig.control.whileLoading = nullptr;
  rig.jukebox.chooseAlbum(1);
  QCOMPARE(rig.control.loadedNames().last(), "02_01 Riff.mp3");
}

void LogicTest::trackNamesDifferingInLetterCase() {
  // Discs burned elsewhere often carry upper-case extensions.
  const DiscFolder disc({"01_01 Dawn.MP3", "01_02 Dusk.mp3"}, "Morning\n");
  Rig rig(disc);
  rig.startDisc();
  QCOMPARE(rig.jukebox.screen().trackList, (QStringList{"Dawn", "Dusk"}));
  QCOMPARE(rig.control.loadPaths, QStringList{disc.root() + "01_01 Dawn.MP3"});
}

// The desktop's controls: a pause or a stop is no end of a track, and
// resuming goes on with the same file.
// No track is played into silence: while no sound device opens, the track
// waits at its place (said once, and in the tooltip), is tried at every
// tick, and plays on from there when a device opens; Next and Stop still
// work meanwhile.
void LogicTest::waitsForTheSoundDevice() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  QStringList& notices = rig.collectNotices();
  QStringList started;
  rig.jukebox.trackStarted = [&started](const QString& text) { started << text; };
  rig.control.soundDevice = false;
  rig.startDisc();
  for (int k = 0; k < 3; ++k) rig.jukebox.tick();
  QCOMPARE(rig.control.calls.count("Play"), 0);
  QCOMPARE(rig.control.loadedNames(), QStringList{"01_01 Dawn.mp3"});
  QCOMPARE(notices, QStringList{"waiting for the sound device"});
  QCOMPARE(rig.jukebox.screen().trayToolTip, "ZEMBA: waiting for the sound device");
  QVERIFY(started.isEmpty());
  rig.control.soundDevice = true;
  rig.jukebox.tick();
  QCOMPARE(rig.control.status, 1);
  QCOMPARE(started.size(), 1);
  QVERIFY(rig.jukebox.screen().trayToolTip.startsWith("ZEMBA: Dawn"));
  // Lost mid-track: held where the sound stopped, then played on from there.
  rig.control.loseSoundDevice(12345);
  rig.jukebox.tick();
  rig.jukebox.tick();
  QVERIFY(rig.jukebox.waitsForSoundDevice());
  QCOMPARE(rig.control.loadPaths.size(), 1);
  rig.control.soundDevice = true;
  rig.jukebox.tick();
  QCOMPARE(rig.control.seeks, QList<int>{12345});
  QCOMPARE(rig.control.status, 1);
  QCOMPARE(started.size(), 1);  // the same track, going on
  QCOMPARE(notices.size(), 2);
  // Next while waiting: the next track waits in turn. Stop ends the wait.
  rig.control.loseSoundDevice(1000);
  rig.jukebox.tick();
  rig.jukebox.nextTrack();
  QCOMPARE(rig.control.loadedNames().last(), "01_02 Sunrise.mp3");
  QVERIFY(rig.jukebox.waitsForSoundDevice());
  rig.jukebox.stopTrack();
  QVERIFY(!rig.jukebox.waitsForSoundDevice());
  rig.control.soundDevice = true;
  rig.jukebox.tick();
  QCOMPARE(rig.control.status, 2);
  QCOMPARE(rig.control.loadedNames().last(), "01_02 Sunrise.mp3");
}

void LogicTest::desktopPauseStopAndResume() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  // Nothing acts before a disc plays.
  for (auto action : {&Jukebox::pause, &Jukebox::resume, &Jukebox::stopTrack, &Jukebox::nextTrack,
                      &Jukebox::previousTrack, &Jukebox::nextAlbum}) {
    (rig.jukebox.*action)();
  }
  QVERIFY(!rig.jukebox.seekTo(1000));
  QVERIFY2(rig.control.calls.isEmpty(), qPrintable(rig.control.calls.join(' ')));

  rig.startDisc();
  const QStringList started = rig.control.loadedNames();
  rig.control.calls.clear();
  rig.jukebox.playPause();
  QCOMPARE(rig.control.status, 3);
  QVERIFY(!rig.jukebox.awaitsTrackEnd());
  for (int k = 0; k < 3; ++k) rig.jukebox.tick();
  rig.jukebox.playPause();
  QCOMPARE(rig.control.status, 1);
  QCOMPARE(rig.control.calls, (QStringList{"Pause", "UnPause"}));

  rig.control.calls.clear();
  rig.jukebox.stopTrack();
  QCOMPARE(rig.control.status, 2);
  QVERIFY(rig.jukebox.stoppedByListener());
  for (int k = 0; k < 3; ++k) rig.jukebox.tick();
  rig.jukebox.followTrackEnd();
  QCOMPARE(rig.control.loadedNames(), started);  // the stop held the sequencing
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kAlbumTrackPlaying);
  rig.jukebox.pause();  // a stopped track has nothing to pause
  rig.jukebox.resume();
  QCOMPARE(rig.control.calls, (QStringList{"StopPlaying", "Play"}));
  QCOMPARE(rig.control.status, 1);
  QVERIFY(!rig.jukebox.stoppedByListener());
  // Its end is followed again.
  rig.endTrack();
  QCOMPARE(rig.control.loadedNames().last(), "01_02 Sunrise.mp3");

  // A start clears a stop, whoever starts it.
  rig.jukebox.stopTrack();
  rig.jukebox.chooseTrack(0);
  QVERIFY(!rig.jukebox.stoppedByListener());
  rig.endTrack();
  QCOMPARE(rig.control.loadedNames().last(), "01_02 Sunrise.mp3");
}

// Next and previous follow the play mode and the counters the lists use;
// next album goes round the catalogue's albums.
void LogicTest::desktopNextAndPrevious() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  rig.startDisc();
  auto last = [&rig] { return rig.control.loadedNames().last(); };
  rig.jukebox.nextTrack();
  QCOMPARE(last(), "01_02 Sunrise.mp3");
  // Past its first three seconds, "previous" is the start of the track.
  const int loads = rig.control.loadPaths.size();
  rig.control.currentSamples = 44100 * 5;
  rig.jukebox.previousTrack();
  QCOMPARE(rig.control.loadPaths.size(), loads);
  QCOMPARE(rig.control.seeks, QList<int>{0});
  // Within them, the track before; before album 1's first, the last track
  // of the last catalogue album.
  rig.control.currentSamples = 44100 * 2;
  rig.jukebox.previousTrack();
  QCOMPARE(last(), "01_01 Dawn.mp3");
  rig.jukebox.previousTrack();
  QCOMPARE(last(), "03xyz.mp3");
  QCOMPARE(rig.jukebox.screen().panelAlbum, "Third");
  rig.jukebox.previousTrack();
  QCOMPARE(last(), "03_01 Intro.mp3");
  rig.jukebox.previousTrack();
  QCOMPARE(last(), "02_01 Riff.mp3");
  rig.jukebox.nextTrack();
  QCOMPARE(last(), "03_01 Intro.mp3");

  // Next album, round the catalogue; from the singles, album 1.
  rig.jukebox.nextAlbum();
  QCOMPARE(last(), "01_01 Dawn.mp3");
  rig.jukebox.nextAlbum();
  QCOMPARE(last(), "02_01 Riff.mp3");
  QCOMPARE(rig.jukebox.screen().panelAlbum, "Rock, Pop");
  rig.jukebox.chooseAlbum(3);
  QCOMPARE(last(), "03xyz.mp3");
  rig.jukebox.nextTrack();
  QCOMPARE(last(), "Song.mp3");
  rig.control.currentSamples = 0;
  rig.jukebox.previousTrack();
  QCOMPARE(last(), "03xyz.mp3");
  rig.jukebox.previousTrack();
  QCOMPARE(last(), "Zed.MP3");  // the singles go round
  rig.jukebox.nextAlbum();
  QCOMPARE(last(), "01_01 Dawn.mp3");
  QCOMPARE(rig.jukebox.state().playerState, jukebox::kAlbumTrackPlaying);

  // Random play keeps no history: previous is the start of the track.
  rig.jukebox.playRandomly();
  const QString picked = last();
  rig.control.seeks.clear();
  rig.jukebox.previousTrack();
  QCOMPARE(last(), picked);
  QCOMPARE(rig.control.seeks, QList<int>{0});
  rig.jukebox.nextTrack();
  QCOMPARE(rig.jukebox.screen().panelAlbum, "Random Play");
}

void LogicTest::desktopSeekAndVolume() {
  const DiscFolder disc(kStandardFiles, kStandardCatalogue);
  Rig rig(disc);
  rig.startDisc();
  QElapsedTimer sinceSeek;
  sinceSeek.start();
  QVERIFY(rig.jukebox.seekTo(2500));
  QCOMPARE(rig.control.seeks, QList<int>{2500});
  QCOMPARE(rig.jukebox.positionMilliseconds(), 2500);
  // The clock runs on from the seek, by no more than the time since.
  const qint64 clock = rig.jukebox.trackClockMilliseconds();
  QVERIFY2(clock >= 2500 && clock <= 2500 + sinceSeek.elapsed(), qPrintable(QString::number(clock)));
  QCOMPARE(rig.jukebox.lengthMilliseconds(), 60000);
  // A paused clock stands still.
  rig.jukebox.pause();
  const qint64 held = rig.jukebox.trackClockMilliseconds();
  QTest::qWait(30);
  QCOMPARE(rig.jukebox.trackClockMilliseconds(), held);
  QCOMPARE(rig.jukebox.positionMilliseconds(), 2500);

  QCOMPARE(rig.jukebox.volume(), 100 / 255.0);
  rig.jukebox.setVolume(0.5);
  rig.jukebox.setVolume(1.7);
  rig.jukebox.setVolume(-1);
  QCOMPARE(rig.control.calls.filter("Volume="),
           (QStringList{"LeftVolume=128", "RightVolume=128", "LeftVolume=255", "RightVolume=255",
                        "LeftVolume=0", "RightVolume=0"}));
  QCOMPARE(rig.jukebox.volume(), 0.0);
}

QObject* newLogicTest() { return new LogicTest; }

// The place is kept when the program ends or the disc goes, and the same
// disc (not another with the same album names) plays on from there: the
// same album, track and second, in the same play mode; "Start from the
// beginning" forgets it.
void LogicTest::discResumedWhereItWasLeft() {
  const DiscFolder disc({"01_01 Dawn.mp3", "01_02 Noon.mp3", "02_01 Riff.mp3", "02_02 Solo.mp3",
                         "02_03 Coda.mp3", "Single.mp3"},
                        "Morning\nRock\n");
  const DiscFolder sameNames({"01_01 Other.mp3", "02_03 Else.mp3"}, "Morning\nRock\n");
  QTemporaryDir config;
  jukebox::DiscPlaces places(config.path() + "/places.ini");
  struct Left {
    const char* name;
    std::function<void(Rig&)> leave;  // plays to where the disc is left
    QString file;                     // the file played on from
    int seekMilliseconds;             // 0: from the start
    int16_t playMode;
  };
  const std::vector<Left> cases{
      {"album 2, track 3, 40 s, ended",
       [](Rig& rig) {
         rig.jukebox.chooseAlbum(1);
         rig.jukebox.chooseTrack(2);
         rig.jukebox.seekTo(40000);
         rig.jukebox.stop();
       },
       "02_03 Coda.mp3", 40000, jukebox::kPlayInOrder},
      {"a single at 5 s, ended",
       [](Rig& rig) {
         rig.jukebox.chooseAlbum(2);
         rig.jukebox.seekTo(5000);
         rig.jukebox.stop();
       },
       "Single.mp3", 5000, jukebox::kPlayInOrder},
      {"album 2 at random, ended",
       [&](Rig& rig) {
         rig.jukebox.chooseAlbum(1);
         rig.jukebox.playRandomly();
         rig.jukebox.seekTo(7000);
         rig.jukebox.stop();
       },
       "", 0, jukebox::kPlayRandom},
  };
  for (const Left& c : cases) {
    places.forget(jukebox::DiscPlaces::discKey("Morning\nRock\n", QDir(disc.root()).entryList(QDir::Files)));
    {
      Rig rig(disc);
      rig.jukebox.setDiscPlaces(&places);
      rig.startDisc();
      c.leave(rig);
    }
    Rig again(disc);
    again.jukebox.setDiscPlaces(&places);
    again.startDisc();
    QVERIFY2(again.jukebox.state().playMode == c.playMode, c.name);
    if (c.playMode == jukebox::kPlayRandom) {
      QVERIFY2(again.jukebox.state().albumNumber >= 2, c.name);  // the counters stand on, the pick is random
      continue;
    }
    QVERIFY2(again.control.loadedNames().value(0) == c.file, c.name);
    QVERIFY2(again.control.seeks == (c.seekMilliseconds ? QList<int>{c.seekMilliseconds} : QList<int>{}),
             c.name);
  }

  // Another disc with the same album names starts at album 1.
  Rig other(sameNames);
  other.jukebox.setDiscPlaces(&places);
  other.startDisc();
  QCOMPARE(other.control.loadedNames(), QStringList{"01_01 Other.mp3"});

  // From the beginning: album 1 in order, and so at the next start too.
  {
    Rig rig(disc);
    rig.jukebox.setDiscPlaces(&places);
    rig.startDisc();
    rig.jukebox.chooseAlbum(1);
    rig.jukebox.stop();
  }
  Rig rig(disc);
  rig.jukebox.setDiscPlaces(&places);
  rig.startDisc();
  QCOMPARE(rig.control.loadedNames().value(0), "02_01 Riff.mp3");
  rig.jukebox.startFromBeginning();
  QCOMPARE(rig.control.loadedNames().value(1), "01_01 Dawn.mp3");
  QCOMPARE(rig.jukebox.state().playMode, jukebox::kPlayInOrder);
  Rig fresh(disc);
  fresh.jukebox.setDiscPlaces(&places);
  fresh.startDisc();
  QCOMPARE(fresh.control.loadedNames().value(0), "01_01 Dawn.mp3");

  // The listener's rescan looks for discs anew: what it finds starts at
  // album 1, as before.
  fresh.jukebox.chooseAlbum(1);
  fresh.jukebox.rescan();
  fresh.jukebox.tick();
  QCOMPARE(fresh.control.loadedNames().last(), "01_01 Dawn.mp3");
}

// The place file holds the last fifty discs: the one left longest ago
// gives way; a place edited into nonsense is no place.
void LogicTest::placesKeptForTheLastFiftyDiscs() {
  QTemporaryDir config;
  jukebox::DiscPlaces places(config.path() + "/places.ini");
  const auto key = [](int n) { return jukebox::DiscPlaces::discKey(QByteArray::number(n), {}); };
  jukebox::DiscPlace place;
  place.albumNumber = 2;
  place.trackNumber = 3;
  place.file = QStringLiteral("02_03 Coda.mp3");
  place.milliseconds = 40000;
  for (int n = 0; n <= jukebox::DiscPlaces::kMostDiscs; ++n) QVERIFY(places.keep(key(n), place));
  QVERIFY(!places.recall(key(0)));
  for (int n = 1; n <= jukebox::DiscPlaces::kMostDiscs; ++n) QVERIFY(places.recall(key(n)));
  const std::optional<jukebox::DiscPlace> back = places.recall(key(7));
  QCOMPARE(back->albumNumber, 2);
  QCOMPARE(back->trackNumber, 3);
  QCOMPARE(back->file, "02_03 Coda.mp3");
  QCOMPARE(back->milliseconds, 40000);

  QSettings edited(config.path() + "/places.ini", QSettings::IniFormat);
  edited.setValue(key(7) + "/PlayMode", 9);
  edited.sync();
  QVERIFY(!places.recall(key(7)));
}

#include "logic_test.moc"
