#include "jukebox/jukebox.h"

#include "jukebox/catalogue.h"
#include "jukebox/number_text.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace jukebox {

namespace {

// The generator is never seeded from anything that changes between runs:
// every run on the same disc plays the same random picks.
constexpr std::mt19937::result_type kRandomSeed = 1;

const QString kWaitingToolTip = QStringLiteral("ZEMBA: waiting for the sound device");

const QString kDriveLetters = QStringLiteral("cdefghijklmnopqrstuvwxyz");
const QString kRandomPlay = QStringLiteral("Random Play");

// Entry `position` (1-based) of a list; a position outside the list
// fails the step, as reading past a list box does.
const QString& entryAt(const QStringList& list, int position, const char* what) {
  if (position < 1 || position > list.size()) {
    throw StepFailed(std::string(what) + " has no entry " + std::to_string(position));
  }
  return list[position - 1];
}

QString withoutExtension(const QString& name) { return name.left(std::max<qsizetype>(0, name.size() - 4)); }

bool isAlbumTrackName(const QString& name) { return name.size() >= 3 && name[2] == u'_'; }

}  // namespace

QString numberPrefix(int number) {
  return number < 10 ? QStringLiteral("0") + QString::number(number) : QString::number(number);
}

QString trackToolTip(const QString& trackText, int32_t totalSeconds) {
  const float minutes = static_cast<float>(totalSeconds) / 60.0f;
  return QStringLiteral("ZEMBA: ") + trackText + u' ' + numberText(minutes).left(4) + QStringLiteral("min");
}

Jukebox::Jukebox(pemrax::Dispatch& control, DriveInfo drives, const QString& startFolder)
    : mp3_(control), driveInfo_(std::move(drives)), random_(kRandomSeed) {
  fileList_.setPath(startFolder);
}

void Jukebox::handle(const std::function<void()>& handler) {
  if (handling_) return;
  handling_ = true;
  try {
    handler();
  } catch (const StepFailed& failure) {
    // A failing step ends the tick or click; the state keeps its values,
    // unless the step failed because the disc has gone.
    if (!loseDiscIfGone() && stepFailed) stepFailed(QString::fromStdString(failure.what()));
  }
  handling_ = false;
}

QString Jukebox::discRoot() const {
  const QString root = driveInfo_.rootPath(state_.discDrive.isEmpty() ? QChar() : state_.discDrive[0]);
  // Without a disc the name stays one that no file has.
  return root.isEmpty() ? state_.discDrive + QStringLiteral(":/") : root;
}

bool Jukebox::discPresent() const {
  if (state_.discDrive.isEmpty()) return false;
  QFile catalogue(discRoot() + kCatalogueName);
  return catalogue.open(QIODevice::ReadOnly);
}

// A disc taken out, or one whose catalogue no longer reads, sends the
// jukebox back to waiting for a disc.
bool Jukebox::loseDiscIfGone() {
  if (state_.playerState == kScanning || discPresent()) return false;
  loseDisc();
  return true;
}

void Jukebox::loseDisc() {
  state_.playerState = kScanning;
  lastStatus_ = 0;
  // The engine lets go of the disc's file, so that nothing holds the drive.
  // The disc is gone whether or not the control manages that.
  try {
    mp3_.stopPlaying();
    mp3_.closeMp3File();
  } catch (const StepFailed&) {
  }
  if (discLoaded_) {
    discLoaded_ = false;
    tell(QStringLiteral("the disc at ") + discRoot() + QStringLiteral(" is gone; waiting for a disc"));
  }
}

void Jukebox::tell(const QString& line) const {
  if (notice) notice(line);
}

// --- The timer ---------------------------------------------------------

void Jukebox::tick() {
  handle([this] {
    int16_t& playerState = state_.playerState;
    screen_.Label1 = QString::number(playerState);
    loseDiscIfGone();
    retrySound();
    followTrackEndSteps();
    if (playerState == kScanning) {
      scanDrives();
      if (playerState == kDiscReady) return;
    }
    if (playerState == kDiscReady) idleActions();
  });
}

void Jukebox::followTrackEnd() {
  handle([this] { followTrackEndSteps(); });
}

void Jukebox::followTrackEndSteps() {
  // A track the listener stopped has not ended, nor one that waits for
  // the sound device.
  if (stoppedByListener_ || soundWaitAt_) return;
  int16_t& playerState = state_.playerState;
  if (playerState == kAlbumTrackPlaying) {
    lastStatus_ = mp3_.status();
    if (lastStatus_ == pemrax::status::Stopped) {
      if (holdTrackOfLostDevice()) return;
      playerState = kAlbumTrackDue;
    }
  }
  if (playerState == kAlbumTrackDue) {
    if (mp3_.currentSeconds() != 0) playerState = kAlbumTrackPlaying;
    startPlayable();
  }
  if (playerState == kSingleDue) {
    if (mp3_.currentSeconds() != 0) playerState = kSinglePlaying;
    startPlayable();
  }
  if (playerState == kSinglePlaying && !soundWaitAt_) {
    lastStatus_ = mp3_.status();
    if (lastStatus_ == pemrax::status::Stopped) {
      if (holdTrackOfLostDevice()) return;
      playerState = kSingleDue;
    }
  }
}

// A track whose sound device went away under it has not ended: it waits
// where the sound stopped. True when that was so.
bool Jukebox::holdTrackOfLostDevice() {
  const int32_t lostAt = mp3_.soundDeviceLostAt();
  if (lostAt < 0) return false;
  waitingToolTip_ = screen_.trayToolTip;
  startSound(lostAt);
  return true;
}

// Plays the loaded track from `milliseconds`; while no sound device can be
// opened (a sound server away for a moment) the track is held there, with
// one line and the tooltip saying so, and tried again at every tick,
// rather than played unheard.
void Jukebox::startSound(int32_t milliseconds) {
  if (mp3_.soundDeviceAvailable()) {
    if (milliseconds > 0) mp3_.seekTo(milliseconds);
    mp3_.play();
    // The device may have gone between the question and the start.
    if (mp3_.status() == pemrax::status::Playing) {
      soundWaitAt_.reset();
      screen_.trayToolTip = waitingToolTip_;
      lastStatus_.reset();
      trackClock_.set(milliseconds, true);
      // A track is said to start when it is heard.
      if (!startAnnounced_) {
        startAnnounced_ = true;
        if (trackStarted) trackStarted(waitingToolTip_);
      }
      return;
    }
  }
  if (!soundWaitAt_) tell(QStringLiteral("waiting for the sound device"));
  soundWaitAt_ = milliseconds;
  screen_.trayToolTip = kWaitingToolTip;
  trackClock_.set(milliseconds, false);
}

void Jukebox::retrySound() {
  if (soundWaitAt_ && !stoppedByListener_) startSound(*soundWaitAt_);
}

bool Jukebox::awaitsTrackEnd() const {
  if (stoppedByListener_ || soundWaitAt_) return false;
  switch (state_.playerState) {
    case kAlbumTrackDue:
    case kSingleDue: return true;
    case kAlbumTrackPlaying:
    case kSinglePlaying:
      // Unknown right after a start, and while a stop is in progress.
      return !lastStatus_ || *lastStatus_ == pemrax::status::Playing;
    default: return false;
  }
}

void Jukebox::scanDrives() {
  for (const QChar letter : kDriveLetters) {
    if (!probeDrive(letter)) continue;
    readIni();
    if (state_.playerState == kCatalogueRead) {
      state_.playerState = kDiscReady;
      state_.trackNumber = 0;
      return;
    }
  }
}

bool Jukebox::probeDrive(QChar letter) {
  driveInfo_.setDriveLetter(letter);
  if (driveTypeName(driveInfo_.driveTypeCode()) != u"CDROM") return false;
  const double space = std::nearbyint(driveInfo_.spaceFigure());
  if (space < INT32_MIN || space > INT32_MAX || space == -1) return false;
  if (!fileList_.setPath(driveInfo_.rootPath(letter))) return false;
  state_.discDrive = letter.toLower();
  return true;
}

void Jukebox::readIni() {
  fileList_.setPattern(kAllFilesFilter);
  if (fileList_.entries().contains(kCatalogueName)) {
    fileList_.setPattern(kMp3Filter);
    screen_.Label1 = QStringLiteral("Found ZEMBA: ");
    QFile catalogue(discRoot() + kCatalogueName);
    if (!catalogue.open(QIODevice::ReadOnly)) throw StepFailed("cannot open the catalogue");
    screen_.AlbumList.clear();
    const QByteArray bytes = catalogue.readAll();
    for (const QString& item : catalogueItems(decodeCatalogueText(bytes))) {
      if (isUnreadableCatalogueMark(item)) throw StepFailed("catalogue kind not readable");
      screen_.AlbumList.append(item);
    }
    screen_.AlbumList.append(kMiscSingles);
    state_.playerState = kCatalogueRead;
    discLoaded_ = true;
    skipsNamed_.clear();
    if (!looksLikeText(bytes)) {
      tell(discRoot() + kCatalogueName + QStringLiteral(" is not plain text; album names may be garbled"));
    }
  }
  retrieveSingles();
}

void Jukebox::retrieveSingles() {
  screen_.singles.clear();
  for (const QString& entry : fileList_.entries()) {
    if (!isAlbumTrackName(entry)) screen_.singles.append(entry);
  }
}

// --- Lists -------------------------------------------------------------

void Jukebox::displayTracks() {
  screen_.trackList.clear();
  trackFiles_.clear();
  retrieveSingles();
  if (state_.playerState == kSinglesChosen && !screen_.singles.isEmpty()) {
    screen_.trackList = trackFiles_ = screen_.singles;
    return;
  }
  const QString prefix = numberPrefix(state_.albumNumber);
  for (const QString& entry : fileList_.entries()) {
    // Only MPEG audio files are tracks: a cover picture may carry the
    // album's number too.
    if (entry.left(2) != prefix || !isMp3Name(entry)) continue;
    const qsizetype dropped = isAlbumTrackName(entry) ? 6 + 4 : 4;
    // A name too short to hold a title is no track.
    if (entry.size() < dropped) continue;
    screen_.trackList.append(entry.mid(dropped - 4, entry.size() - dropped));
    trackFiles_.append(entry);
  }
}

void Jukebox::chooseAlbum(int row) {
  handle([this, row] { chooseAlbumSteps(row); });
}

void Jukebox::chooseAlbumSteps(int row) {
  if (row < 0 || row >= screen_.AlbumList.size()) return;
  fileList_.setPattern(kAllFilesFilter);
  const QString chosen = screen_.AlbumList[row];
  screen_.panelAlbum = chosen;
  state_.albumNumber = static_cast<int16_t>(row + 1);
  if (chosen != kMiscSingles) {
    screen_.AlbumTrackList = QStringLiteral("Tracks:");
    state_.trackNumber = 0;
    displayTracks();
    state_.playerState = kAlbumTrackPlaying;
  } else {
    fileList_.setPattern(kMp3Filter);
    state_.playerState = kSinglesChosen;
    displayTracks();
    if (screen_.trackList.isEmpty()) {
      // No singles on this disc: back to the albums, and rescan.
      state_.playerState = kScanning;
      screen_.shown = ShownList::Albums;
      fileList_.setPattern(kAllFilesFilter);
      return;
    }
    state_.trackNumber = -1;
  }
  startPlayable();
  screen_.shown = ShownList::Tracks;
}

void Jukebox::chooseTrack(int row) {
  handle([this, row] {
    if (row < 0 || row >= screen_.trackList.size()) return;
    state_.trackNumber = static_cast<int16_t>(row);
    startPlayable();
  });
}

void Jukebox::showAlbumList() {
  handle([this] {
    screen_.shown = ShownList::Albums;
    screen_.AlbumTrackList = QStringLiteral("Albums:");
  });
}

void Jukebox::showTrackList() {
  handle([this] {
    screen_.shown = ShownList::Tracks;
    screen_.AlbumTrackList = QStringLiteral("Tracks:");
  });
}

void Jukebox::showDiscInfo() {
  handle([this] {
    screen_.shown = ShownList::Info;
    screen_.AlbumTrackList = QStringLiteral("ZEMBA Info:");
    screen_.trackInfo = QStringList{QStringLiteral("Scanning Disc...")};
    if (redrawNow) redrawNow();
    // From here on a failing step is passed over.
    auto passOver = [](auto step) {
      try {
        step();
      } catch (const StepFailed&) {
      }
    };
    float seconds = 0;
    fileList_.setPattern(kMp3Filter);
    for (const QString& entry : fileList_.entries()) {
      passOver([&] { mp3_.loadMp3File(resolveLetterCase(fileList_.path() + entry)); });
      passOver([&] { seconds += static_cast<float>(mp3_.totalSeconds()); });
      passOver([&] { mp3_.closeMp3File(); });
    }
    const float hours = static_cast<float>(roundHalfEven(seconds / 60.0f)) / 60.0f;
    screen_.trackInfo = QStringList{
        QStringLiteral("CD Duration: ") + numberText(hours) + QStringLiteral("hrs"),
        QStringLiteral("Track Count: ") + numberText(static_cast<int32_t>(fileList_.count())),
        QStringLiteral("Albums: ") + numberText(static_cast<int32_t>(screen_.AlbumList.size() - 1))};
    fileList_.setPattern(kAllFilesFilter);
  });
}

void Jukebox::rescan() {
  handle([this] {
    state_.playerState = kScanning;
    mp3_.stopPlaying();
  });
}

// --- Sequencing --------------------------------------------------------

void Jukebox::idleActions() {
  if (state_.playerState != kDiscReady) return;
  state_.playerState = kAlbumTrackDue;
  state_.albumNumber = 1;
  displayTracks();
  startPlayable();
}

void Jukebox::startPlayable() {
  // A start that does not play is skipped for the next one. Each track and
  // each album of the disc is tried once at most, so a disc on which
  // nothing plays is not gone through again and again.
  const qsizetype attempts = fileList_.count() + screen_.AlbumList.size() + 1;
  for (qsizetype attempt = 1;; ++attempt) {
    const std::optional<Skip> skipped = PlayMP3();
    if (!skipped) return;
    if (!discPresent()) {
      loseDisc();
      return;
    }
    if (!skipped->file.isEmpty() && !skipsNamed_.contains(skipped->file)) {
      skipsNamed_.append(skipped->file);
      tell(QStringLiteral("skipped ") + skipped->file + QStringLiteral(": ") + skipped->reason);
    }
    if (attempt >= attempts) {
      // Rest with no file loaded, so that the timer starts nothing until
      // the user chooses again.
      mp3_.closeMp3File();
      lastStatus_ = 0;
      state_.playerState = state_.playerState >= kSinglesChosen ? kSinglePlaying : kAlbumTrackPlaying;
      tell(QStringLiteral("nothing on the disc at ") + discRoot() + QStringLiteral(" could be played"));
      return;
    }
  }
}

std::optional<Jukebox::Skip> Jukebox::PlayMP3() {
  JukeboxState& s = state_;
  const bool singles = s.playerState >= kSinglesChosen;
  if (s.trackNumber < 0) s.trackNumber = 0;
  ++s.trackNumber;
  if (s.trackNumber > screen_.trackList.size()) {
    s.trackNumber = 1;
    // After the last single the singles start again; after an album's
    // last track comes the next album.
    if (!singles) {
      ++s.albumNumber;
      displayTracks();
    }
  }
  // The albums end before the closing "Misc Singles" entry, so the last
  // album leads straight to album 1 rather than to a start that fails.
  const qsizetype lastAlbum = singles ? screen_.AlbumList.size() : screen_.AlbumList.size() - 1;
  if (s.albumNumber > lastAlbum) {
    s.albumNumber = 1;
    s.trackNumber = 1;
    displayTracks();
  }
  mp3_.stopPlaying();

  QString fileName;
  QString listedFile;  // in-order album play: the file the entry was listed from
  QString trackText;
  if (s.playMode == kPlayRandom) {
    fileList_.setPattern(kMp3Filter);
    const QStringList candidates = fileList_.entries();
    if (candidates.isEmpty()) throw StepFailed("no MP3 file to pick");
    const double pick = std::generate_canonical<double, 32>(random_);
    const auto index = std::min(static_cast<qsizetype>(pick * candidates.size()), candidates.size() - 1);
    const QString picked = candidates[index];
    fileList_.setPattern(kAllFilesFilter);
    screen_.panelAlbum = kRandomPlay;
    if (!singles) fileName = trackText = picked;
  }
  if (s.playMode == kPlayInOrder) {
    screen_.panelAlbum = entryAt(screen_.AlbumList, s.albumNumber, "AlbumList");
  }
  if (singles) {
    fileName = entryAt(screen_.trackList, s.trackNumber, "trackList");
    trackText = withoutExtension(fileName);
  }
  if (s.playMode == kPlayInOrder && !singles) {
    // An album without tracks (a catalogue name with no files) is passed.
    if (screen_.trackList.isEmpty()) return Skip{};
    trackText = entryAt(screen_.trackList, s.trackNumber, "trackList");
    fileName = numberPrefix(s.albumNumber) + u'_' + numberPrefix(s.trackNumber) + u' ' + trackText +
               QStringLiteral(".mp3");
    listedFile = trackFiles_.value(s.trackNumber - 1);
  }
  QString path = resolveLetterCase(discRoot() + fileName);
  // The name built from the track's place misses a file when the
  // numbering has a gap or the name has another form; the entry's own
  // file is the track the listener chose.
  if (!listedFile.isEmpty() && !QFileInfo::exists(path)) path = discRoot() + listedFile;
  // Only a file that opens and that the engine takes is played: otherwise
  // the control would go on with the file it held before.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return Skip{path, QStringLiteral("cannot be opened (") + file.errorString() + u')'};
  }
  file.close();
  mp3_.loadMp3File(path);
  if (mp3_.status() != pemrax::status::Stopped)
    return Skip{path, QStringLiteral("holds no MPEG audio that can be played")};
  trackSeconds_ = mp3_.totalSeconds();
  screen_.trayToolTip = waitingToolTip_ = trackToolTip(trackText, trackSeconds_);
  stoppedByListener_ = false;
  soundWaitAt_.reset();
  ++startCount_;
  startAnnounced_ = false;
  startSound(0);
  screen_.Label1 = discRoot() + u'*' + trackText + QStringLiteral(".mp3");
  screen_.panelTrack = trackText;
  s.playerState = singles ? kSinglePlaying : kAlbumTrackPlaying;
  return std::nullopt;
}

// --- Play mode and the end -----------------------------------------------

void Jukebox::playRandomly() {
  handle([this] {
    screen_.randomPlayShown = true;
    state_.playMode = kPlayRandom;
    startPlayable();
  });
}

void Jukebox::playInOrder() {
  handle([this] {
    screen_.randomPlayShown = false;
    state_.playMode = kPlayInOrder;
  });
}

void Jukebox::stop() {
  handle([this] {
    state_.trackNumber = 0;
    if (soundWaitAt_) {
      soundWaitAt_.reset();
      screen_.trayToolTip = waitingToolTip_;
    }
    mp3_.stopPlaying();
  });
}

}  // namespace jukebox
