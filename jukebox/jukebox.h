// The jukebox's behaviour: the disc scan and catalogue, the album and
// track lists, the sequencing of starts, and the user's clicks. It runs on
// plain data; the window shows that data and forwards its events here.
#pragma once

#include "disc/disc_names.h"
#include "disc/track_tags.h"
#include "jukebox/disc_places.h"
#include "jukebox/drive_info.h"
#include "jukebox/file_list.h"
#include "jukebox/plain_medium.h"
#include "jukebox/player_control.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <variant>

namespace jukebox {

// playerState values.
constexpr int16_t kCatalogueRead = -1;
constexpr int16_t kScanning = 0;
constexpr int16_t kDiscReady = 1;
constexpr int16_t kAlbumTrackPlaying = 3;
constexpr int16_t kAlbumTrackDue = 4;
constexpr int16_t kSinglesChosen = 50;
constexpr int16_t kSingleDue = 52;
constexpr int16_t kSinglePlaying = 53;

constexpr int16_t kPlayInOrder = 1;
// The control's SetReplayGain modes.
constexpr int kReplayGainOff = 0;
constexpr int kReplayGainTrack = 1;
constexpr int kReplayGainAlbum = 2;
constexpr int kReplayGainAutomatic = 3;
constexpr int16_t kPlayRandom = 2;

inline const QString kMiscSingles = QStringLiteral("Misc Singles");
using disc::kCatalogueName;
inline const QString kTrayToolTipAtStart = QStringLiteral("ZEMBA Player");
using disc::kMostAlbums;

// The jukebox's state fields, for the program's whole run.
struct JukeboxState {
  int16_t playerState = kScanning;
  int16_t albumNumber = 1;
  int16_t trackNumber = 0;
  int16_t playMode = kPlayInOrder;
  QString discDrive;  // lower-case letter, empty until a disc is found
};

enum class ShownList { Albums, Tracks, Info };

// Everything the window shows, and the working lists behind it.
struct JukeboxScreen {
  QStringList AlbumList;
  QStringList trackList;
  QStringList trackInfo;
  QStringList singles;
  ShownList shown = ShownList::Albums;
  QString AlbumTrackList = QStringLiteral("Albums:");  // the list heading
  QString panelAlbum;
  QString panelTrack;
  QString Label1;
  bool randomPlayShown = false;  // else playorder is shown
  QString trayToolTip = kTrayToolTipAtStart;
  // The name of a medium of MP3 files without a catalogue, read and
  // offered for play; empty when none is.
  QString offeredMedium;
};

class Jukebox {
 public:
  // `startFolder` is where the file list points before a disc is found.
  Jukebox(pemrax::Dispatch& control, DriveInfo drives, const QString& startFolder);

  // Events. Each runs to its end; one that arrives while another is being
  // handled (a message box of the control runs its own event loop) is
  // dropped, so ticks and clicks never nest.
  void tick();
  // The steps of the tick that follow the end of a track, run often while
  // a track plays so that the next one follows without a pause, and while
  // it waits for its sound device.
  void followTrackEnd();
  void chooseAlbum(int row);  // rows are 0-based
  void chooseTrack(int row);
  void showAlbumList();
  void showTrackList();
  void showDiscInfo();
  void rescan();
  // The listener's "Open folder…": a prepared folder anywhere takes the
  // place of drive E and plays from album 1; a folder without a catalogue
  // changes nothing but is named.
  // A folder of MP3 files without one is read and played as a disc whose
  // albums are made from the tags.
  void openFolder(const QString& folder);
  // Plays the medium offered (screen().offeredMedium) as a disc; one still
  // being read plays as soon as it has been read.
  void playOfferedMedium();
  // The reading of a medium without a catalogue has moved on: the tooltip
  // counts the files, and a medium read is offered or played.
  void readingMoved();
  // Called on the reading thread while a medium is read; the window
  // answers with readingMoved() on its own thread.
  std::function<void()> wakeFromReading;
  void playRandomly();  // click on the in-order picture
  void playInOrder();   // click on the random picture
  // The program ends: the place on the disc is kept, the track stopped.
  void stop();
  // Where each disc was left is kept there, and a disc that comes back
  // plays on from it; without (the default) every disc starts at album 1.
  void setDiscPlaces(DiscPlaces* places) { places_ = places; }
  // The disc's remembered place is forgotten and album 1 plays in order
  // from its first track.
  void startFromBeginning();

  // The desktop's controls: media keys, the desktop's player controls,
  // the tray menu. Each runs as a click does, through the routines and
  // the control's members a click uses; none acts before a disc is played.
  void pause();
  // Resumes a pause, or starts again a track the listener stopped.
  void resume();
  void playPause();
  // Stops the track and holds the sequencing until the listener resumes
  // or a track starts: a stopped control would otherwise mean the track
  // ended and the next one is due.
  void stopTrack();
  // The next start in the current play mode, as at the end of a track.
  void nextTrack();
  // The start of the playing track; within its first seconds, the track
  // before, as a click on it in the list starts it. Random album play
  // keeps no history: there it is always the start of the track.
  void previousTrack();
  // The next catalogue album from its first track, as a click on it in
  // the album list; after the last one, or from the singles, album 1.
  void nextAlbum();
  // Moves the playing track to `milliseconds` from its start; false when
  // the control did not take it.
  bool seekTo(qint64 milliseconds);
  // 0 to 1, onto both of the control's volumes (0 to 255).
  void setVolume(double level);
  // Loudness levelling from the tracks' ReplayGain tags: the control's
  // SetReplayGain modes (kReplayGainAutomatic, the default, levels an
  // album played in order by its album gain, and random play and the
  // singles track by track). Applies at once; told to the control again
  // before each load and each queued start, with the way that track plays.
  void setReplayGain(int mode);
  int replayGain() const { return replayGain_; }

  // What the desktop shows. A member that fails reads as nothing.
  bool playsDisc() const;  // a disc's tracks are being played
  bool stoppedByListener() const { return stoppedByListener_; }
  std::optional<int32_t> controlStatus();
  std::optional<qint64> positionMilliseconds();  // 0 unless playing or paused
  std::optional<qint64> lengthMilliseconds();
  std::optional<double> volume();
  // Where the playing track stands by the jukebox's own clock: started at
  // each start, moved by seeks, held by pauses and stops.
  qint64 trackClockMilliseconds() const;
  // Counts the jumps of the position within a track (seeks, the return to
  // its start), for a desktop that must be told of each.
  int seekCount() const { return trackClock_.jumps; }
  // The full name of the file the last start played; empty before one.
  const QString& playingFile() const { return playingFile_; }
  // The same file by its name's own bytes, to open it by: a disc's file
  // whose name is not UTF-8, or the file a name in memory stands for.
  QByteArray playingLocalFile() const { return fileList_.localPath(playingFile_); }
  // The row of trackList listed from the playing file; -1 when none is.
  int playingRow() const;
  // The tags of the file the last start played, read as it started.
  const disc::TrackTags& playingTags() const { return playingTags_; }

  // True while a track plays or is due, so that its end is worth polling
  // for; false when the control holds no file or is paused.
  bool awaitsTrackEnd() const;
  // True while the current track waits, held at its place, for a sound
  // device to open.
  bool waitsForSoundDevice() const { return soundWaitAt_.has_value(); }
  // Counts the starts that played, for a window that redraws only then.
  int startCount() const { return startCount_; }
  // The duration the control gave for the last track started, in whole
  // seconds plus one.
  int32_t trackSeconds() const { return trackSeconds_; }

  const JukeboxState& state() const { return state_; }
  const JukeboxScreen& screen() const { return screen_; }
  const FileList& fileList() const { return fileList_; }

  // Called while the disc information view scans, so that its first line
  // is on screen meanwhile.
  std::function<void()> redrawNow;
  // Called at every track start with the tooltip's text.
  std::function<void(const QString&)> trackStarted;
  // Called with the reason when a step fails and ends its tick or click.
  std::function<void(const QString&)> stepFailed;
  // Called with one line for the user: a track skipped (each file once
  // per disc), the disc gone, a catalogue that is not text.
  std::function<void(const QString&)> notice;

 private:
  void handle(const std::function<void()>& handler);

  void scanDrives();
  bool probeDrive(QChar letter);
  // What the scan last saw of a drive's root that held no catalogue.
  struct RootLook {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNanoseconds = 0;
    bool trusted = false;  // changed long enough before the look to be kept
    QString toldLine;      // said of it: MP3 files without a catalogue
  };
  static std::optional<RootLook> lookAt(const QString& root);
  bool unchangedSinceLook(const QString& root) const;
  void rememberLook(const QString& root);
  void forgetLooksAtGoneRoots();
  void readIni();
  void takeCatalogue(const QByteArray& bytes, const QStringList& rootNames);
  // Media without a catalogue: read on a thread, then offered or played.
  void startReading(QChar letter, const QString& root, bool playWhenRead);
  void followReading();
  void offerMedium(const QString& root);
  void playPlainDisc(QChar letter, const QString& root, const PlainDisc& disc);
  std::unique_ptr<PlainMediumReader> reading_;
  QChar readingLetter_;
  bool playWhenRead_ = false;
  struct Offer {
    QChar letter;
    QString root;
    std::optional<PlainDisc> disc;  // once read
  };
  std::optional<Offer> offer_;
  // The disc played was made in memory: it has no catalogue to look for.
  bool plainDisc_ = false;
  void retrieveSingles();
  void displayTracks();
  void idleActions();
  void playFromAlbumOne();
  bool resumePlace(const DiscPlace& place);
  void keepPlace();
  // Where the resumed track is to start, when `path` is the file left.
  qint64 takeResumeOffset(const QString& path);
  // A start that did not play: the file it tried (empty when the album
  // had no track to try) and why.
  struct Skip {
    QString file;
    QString reason;
  };
  void followTrackEndSteps();
  void startPlayable();
  void startSound(int32_t milliseconds);
  bool holdTrackOfLostDevice();
  void retrySound();
  std::optional<Skip> PlayMP3();
  // The steps of a start: the counters move on, then (after the stop) the
  // file is chosen; a start that did not play, or the file and its text.
  void advanceCounters();
  struct Choice {
    QString path;
    QString trackText;
  };
  std::variant<Skip, Choice> chooseFile();
  // The steps after Play: the playing file, the texts, the tooltip, the
  // state.
  void finishStart(const QString& path, const QString& trackText, bool singles, bool play);

  // Gapless play. The next starts of the sequence are worked out ahead, on
  // copies of everything a start changes, and their files queued at the
  // control; a start is taken over when its file is heard, and dropped
  // with every stop or load (the counters and the random generator then
  // stand where they stood, so the sequence is the one it would have been).
  struct PlannedStart {
    JukeboxState state;
    QStringList trackList;
    QStringList singles;
    QStringList trackFiles;
    QString panelAlbum;
    FileList fileList;
    std::mt19937 random;
    QString path;
    QString trackText;
  };
  void queueAhead();
  void takeOver(const PlannedStart& plan);
  void followSwitches();
  void dropPlannedStarts();
  std::deque<PlannedStart> planned_;
  int32_t switchesSeen_ = 0;
  // The control has no queue members (an older control): starts as before.
  bool queueUnsupported_ = false;
  // The next start would not play: it is left to the end of the track.
  bool planFailed_ = false;
  QString discRoot() const;
  // The root the disc was found at; the letter may name another one later.
  QString discRoot_;
  std::map<QString, RootLook> looks_;
  // How each root read for music without a catalogue looked then.
  std::map<QString, RootLook> readLooks_;
  // Failures already said since the disc was loaded.
  QStringList failuresSaid_;
  bool discPresent() const;
  void loseDisc();
  // loseDisc() when a disc was in use and is no longer there; true if so.
  bool loseDiscIfGone();
  void tell(const QString& line) const;

  DiscPlaces* places_ = nullptr;
  QString discKey_;  // the loaded disc's identity among the kept places
  std::optional<DiscPlace> resumingAt_;
  bool resumeNextDisc_ = true;  // false after the listener's rescan
  QElapsedTimer placeKeptAgo_;
  PlayerControl mp3_;
  int replayGain_ = kReplayGainAutomatic;
  // Tells the control the levelling for a track started or queued from
  // `state`: album gain only for an album's tracks in order.
  void tellReplayGain(const JukeboxState& state);
  DriveInfo driveInfo_;
  FileList fileList_;
  JukeboxState state_;
  JukeboxScreen screen_;
  // The file each entry of trackList was listed from.
  QStringList trackFiles_;
  std::mt19937 random_;
  bool handling_ = false;
  int startCount_ = 0;
  int32_t trackSeconds_ = 0;
  QString playingFile_;
  disc::TrackTags playingTags_;
  // The control's last status seen while a track was followed.
  std::optional<int32_t> lastStatus_;
  // Files already named as skipped since the disc was loaded.
  QStringList skipsNamed_;
  // A disc was loaded and its loss has not been told yet.
  bool discLoaded_ = false;
  bool stoppedByListener_ = false;
  // Where the loaded track is held, in milliseconds, while no sound
  // device can be opened; empty when it is not waiting.
  std::optional<int32_t> soundWaitAt_;
  // The tooltip of the track that waits, for when it plays.
  QString waitingToolTip_;
  // The last track started has been told through trackStarted.
  bool startAnnounced_ = true;
  struct TrackClock {
    qint64 anchor = 0;  // the track's position when the clock was last set
    QElapsedTimer sinceAnchor;
    bool running = false;
    qint64 now() const { return anchor + (running ? sinceAnchor.elapsed() : 0); }
    void set(qint64 position, bool run) {
      anchor = position;
      running = run;
      sinceAnchor.start();
    }
    // A seek within the track: the clock goes on from `position`.
    void jump(qint64 position) {
      set(position, running);
      ++jumps;
    }
    int jumps = 0;  // seeks since the program started
  } trackClock_;
  void chooseAlbumSteps(int row);
  template <typename Read>
  auto readControl(Read read) -> std::optional<decltype(read())>;
};

// The two-digit number prefix of track files: "07", "12"; three digits
// from 100 on.
QString numberPrefix(int number);

// The tooltip text of a start: "ZEMBA: ", the track text, one blank, the
// first four characters of the duration in minutes, "min".
QString trackToolTip(const QString& trackText, int32_t totalSeconds);

}  // namespace jukebox
