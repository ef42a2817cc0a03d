#include "jukebox/jukebox.h"

#include "disc/catalogue.h"
#include "disc/collection.h"
#include "jukebox/number_text.h"
#include "jukebox/track_details.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jukebox {

namespace {

// The generator is never seeded from anything that changes between runs:
// every run on the same disc plays the same random picks.
constexpr std::mt19937::result_type kRandomSeed = 1;

const QString kWaitingToolTip = QStringLiteral("ZEMBA: waiting for the sound device");

const QString kDriveLetters = QStringLiteral("cdefghijklmnopqrstuvwxyz");
const QString kRandomPlay = QStringLiteral("Random Play");

// Said of a folder that holds no music to play.
QString withoutMusicLine(const QString& root) {
  return root + QStringLiteral(" holds no ") + kCatalogueName +
         QStringLiteral(" catalogue and no MP3 files; it is not played");
}

// A root changed this recently may change again within the same tick of
// the file system's clock without its time moving on: it is looked at
// again rather than trusted.
constexpr qint64 kSettledNanoseconds = qint64{2} * 1000 * 1000 * 1000;
// The place on the disc is written every other tick.
constexpr qint64 kKeepPlaceEveryMilliseconds = 3500;

// Entry `position` (1-based) of a list; a position outside the list
// fails the step, as reading past a list box does.
const QString& entryAt(const QStringList& list, int position, const char* what) {
  if (position < 1 || position > list.size()) {
    throw StepFailed(std::string(what) + " has no entry " + std::to_string(position));
  }
  return list[position - 1];
}

QString withoutExtension(const QString& name) { return name.left(std::max<qsizetype>(0, name.size() - 4)); }

const QString kReadingToolTip = QStringLiteral("ZEMBA: reading ");

// What a medium is called where it is offered: its folder's name.
QString mediumName(const QString& root) {
  const QString name = QFileInfo(root.endsWith(u'/') ? root.chopped(1) : root).fileName();
  return name.isEmpty() ? root : name;
}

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
    // unless the step failed because the disc has gone. A failure that
    // comes back at every tick is said once.
    const QString reason = QString::fromStdString(failure.what());
    if (!loseDiscIfGone() && !failuresSaid_.contains(reason)) {
      failuresSaid_.append(reason);
      if (stepFailed) stepFailed(reason);
    }
  }
  handling_ = false;
}

QString Jukebox::discRoot() const {
  // Without a disc the name stays one that no file has.
  return discRoot_.isEmpty() ? state_.discDrive + QStringLiteral(":/") : discRoot_;
}

bool Jukebox::discPresent() const {
  if (state_.discDrive.isEmpty()) return false;
  // A medium unmounted, or another one now under the disc's letter.
  if (driveInfo_.rootPath(state_.discDrive[0]) != discRoot_) return false;
  if (plainDisc_) return QFileInfo(discRoot_).isDir();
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
  keepPlace();
  resumingAt_.reset();
  dropPlannedStarts();
  state_.playerState = kScanning;
  lastStatus_ = 0;
  // The engine lets go of the disc's file, so that nothing holds the drive.
  // The disc is gone whether or not the control manages that.
  try {
    mp3_.stopPlaying();
    mp3_.closeMp3File();
  } catch (const StepFailed&) {
  }
  // The window names nothing of what has gone: it waits as it does at the
  // start, in the play mode the listener chose.
  const bool randomPlayShown = screen_.randomPlayShown;
  screen_ = JukeboxScreen{};
  screen_.randomPlayShown = randomPlayShown;
  trackFiles_.clear();
  playingFile_.clear();
  playingTags_ = {};
  plainDisc_ = false;
  // Nor does a track of it wait for a sound device any more.
  soundWaitAt_.reset();
  startAnnounced_ = true;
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
    driveInfo_.refresh();
    loseDiscIfGone();
    retrySound();
    followTrackEndSteps();
    followReading();
    // A power cut loses at most the last few seconds of the place.
    if (!placeKeptAgo_.isValid() || placeKeptAgo_.elapsed() >= kKeepPlaceEveryMilliseconds) keepPlace();
    // The tick that finds a disc starts album 1 too: a listener who puts
    // a disc in expects to hear it at once, not a tick later.
    if (playerState == kScanning) scanDrives();
    if (playerState == kDiscReady) idleActions();
  });
}

void Jukebox::followTrackEnd() {
  handle([this] {
    retrySound();
    followTrackEndSteps();
  });
}

void Jukebox::followTrackEndSteps() {
  // A track the listener stopped has not ended, nor one that waits for
  // the sound device.
  if (stoppedByListener_ || soundWaitAt_) return;
  int16_t& playerState = state_.playerState;
  // A queued track that has begun to sound is the track now playing.
  if (playerState == kAlbumTrackPlaying || playerState == kSinglePlaying) followSwitches();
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
  if (lastStatus_ == pemrax::status::Playing) queueAhead();
}

// A track whose sound device went away under it has not ended: it waits
// where the sound stopped. True when that was so.
bool Jukebox::holdTrackOfLostDevice() {
  const int32_t lostAt = mp3_.soundDeviceLostAt();
  if (lostAt < 0) return false;
  // The engine emptied its queue with the playback: the next starts are
  // worked out again once the track plays on.
  dropPlannedStarts();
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
  forgetLooksAtGoneRoots();
  for (const QChar letter : kDriveLetters) {
    if (!probeDrive(letter)) continue;
    readIni();
    if (state_.playerState == kCatalogueRead) {
      state_.playerState = kDiscReady;
      state_.trackNumber = 0;
      return;
    }
    rememberLook(discRoot_);
    // Music without a catalogue, in the root or in folders below it, is
    // read in the background; the folder --disc names plays once read.
    startReading(letter.toLower(), discRoot_, discRoot_ == driveInfo_.discFolderRoot());
  }
}

bool Jukebox::probeDrive(QChar letter) {
  driveInfo_.setDriveLetter(letter);
  if (driveTypeName(driveInfo_.driveTypeCode()) != u"CDROM") return false;
  const QString root = driveInfo_.rootPath(letter);
  const double space = std::nearbyint(driveInfo_.spaceFigure());
  if (space < INT32_MIN || space > INT32_MAX || space == -1) {
    looks_.erase(root);  // gone for now: when it is back it is looked at anew
    return false;
  }
  // The scan runs every tick for hours: a root that held no catalogue
  // and has not changed since is not read again.
  if (unchangedSinceLook(root)) return false;
  if (!fileList_.setPath(root)) return false;
  state_.discDrive = letter.toLower();
  discRoot_ = root;
  return true;
}

std::optional<Jukebox::RootLook> Jukebox::lookAt(const QString& root) {
  struct stat status {};
  if (stat(QFile::encodeName(root).constData(), &status) != 0) return std::nullopt;
  RootLook look;
  look.device = status.st_dev;
  look.inode = status.st_ino;
  look.modifiedNanoseconds = qint64{status.st_mtim.tv_sec} * 1000 * 1000 * 1000 + status.st_mtim.tv_nsec;
  const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000 * 1000;
  look.trusted = now - look.modifiedNanoseconds > kSettledNanoseconds;
  return look;
}

bool Jukebox::unchangedSinceLook(const QString& root) const {
  const auto seen = looks_.find(root);
  if (seen == looks_.end() || !seen->second.trusted) return false;
  const std::optional<RootLook> now = lookAt(root);
  return now && now->device == seen->second.device && now->inode == seen->second.inode &&
         now->modifiedNanoseconds == seen->second.modifiedNanoseconds;
}

void Jukebox::rememberLook(const QString& root) {
  std::optional<RootLook> look = lookAt(root);
  if (!look) {
    looks_.erase(root);
    return;
  }
  const auto before = looks_.find(root);
  if (before != looks_.end()) look->toldLine = before->second.toldLine;
  looks_[root] = *look;
}

void Jukebox::forgetLooksAtGoneRoots() {
  const std::vector<Drive>& drives = driveInfo_.drives();
  std::erase_if(looks_, [&](const auto& entry) {
    const bool present = std::any_of(drives.begin(), drives.end(),
                                     [&entry](const Drive& drive) { return drive.root == entry.first; });
    if (present) return false;
    // The tooltip no longer names a folder that has gone.
    if (!entry.second.toldLine.isEmpty() && screen_.trayToolTip == entry.second.toldLine) {
      screen_.trayToolTip = kTrayToolTipAtStart;
    }
    return true;
  });
}

void Jukebox::readIni() {
  fileList_.setPattern(kAllFilesFilter);
  if (fileList_.entries().contains(kCatalogueName)) {
    const QStringList rootNames = fileList_.entries();
    QFile catalogue(discRoot() + kCatalogueName);
    if (!catalogue.open(QIODevice::ReadOnly)) throw StepFailed("cannot open the catalogue");
    plainDisc_ = false;
    takeCatalogue(catalogue.readAll(), rootNames);
  }
  retrieveSingles();
}

void Jukebox::takeCatalogue(const QByteArray& bytes, const QStringList& rootNames) {
  {
    fileList_.setPattern(kMp3Filter);
    screen_.Label1 = QStringLiteral("Found ZEMBA: ");
    screen_.AlbumList.clear();
    const QStringList items = disc::catalogueItems(disc::decodeCatalogueText(bytes));
    // The album counters reach no further than the names' two digits.
    for (const QString& item : items.mid(0, kMostAlbums)) {
      if (disc::isUnreadableCatalogueMark(item)) throw StepFailed("catalogue kind not readable");
      screen_.AlbumList.append(item);
    }
    screen_.AlbumList.append(kMiscSingles);
    discKey_ = DiscPlaces::discKey(bytes, rootNames);
    state_.playerState = kCatalogueRead;
    discLoaded_ = true;
    skipsNamed_.clear();
    failuresSaid_.clear();
    looks_.erase(discRoot_);
    if (!disc::looksLikeText(bytes)) {
      tell(discRoot() + kCatalogueName + QStringLiteral(" is not plain text; album names may be garbled"));
    }
    if (items.size() > kMostAlbums) {
      tell(discRoot() + kCatalogueName + QStringLiteral(" names ") + QString::number(items.size()) +
           QStringLiteral(" albums; only the first ") + QString::number(kMostAlbums) +
           QStringLiteral(" are played"));
    }
  }
}

// --- Media without a catalogue -------------------------------------------

void Jukebox::startReading(QChar letter, const QString& root, bool playWhenRead) {
  if (reading_ && reading_->root() == root) {
    playWhenRead_ = playWhenRead_ || playWhenRead;
    return;
  }
  if (!playWhenRead && offer_ && offer_->root == root && offer_->disc) return;
  if (reading_ && !playWhenRead) {
    // One medium is read at a time: this one is looked at again later.
    looks_.erase(root);
    return;
  }
  // A root read as it is now is not read again until it changes.
  const std::optional<RootLook> look = lookAt(root);
  const auto before = readLooks_.find(root);
  if (!playWhenRead && look && before != readLooks_.end() && before->second.device == look->device &&
      before->second.inode == look->inode && before->second.modifiedNanoseconds == look->modifiedNanoseconds)
    return;
  if (look) readLooks_[root] = *look;
  reading_.reset();
  offer_.reset();
  screen_.offeredMedium.clear();
  readingLetter_ = letter;
  playWhenRead_ = playWhenRead;
  reading_ = std::make_unique<PlainMediumReader>(root, [this] {
    if (wakeFromReading) wakeFromReading();
  });
}

void Jukebox::readingMoved() {
  handle([this] { followReading(); });
}

void Jukebox::followReading() {
  // A medium taken out is no longer read nor offered.
  const auto gone = [this](const QString& root) {
    const std::vector<Drive>& drives = driveInfo_.drives();
    return std::none_of(drives.begin(), drives.end(),
                        [&root](const Drive& drive) { return drive.root == root; });
  };
  if (offer_ && gone(offer_->root)) {
    offer_.reset();
    screen_.offeredMedium.clear();
  }
  if (reading_ && gone(reading_->root())) reading_.reset();
  std::erase_if(readLooks_, [&gone](const auto& entry) { return gone(entry.first); });
  const bool toolTipFree =
      state_.playerState == kScanning &&
      (screen_.trayToolTip == kTrayToolTipAtStart || screen_.trayToolTip.startsWith(kReadingToolTip));
  if (!reading_) {
    if (toolTipFree) screen_.trayToolTip = kTrayToolTipAtStart;
    return;
  }
  const QString root = reading_->root();
  const QString name = mediumName(root);
  if (!reading_->finished()) {
    if (toolTipFree) {
      screen_.trayToolTip =
          kReadingToolTip + name +
          QStringLiteral(", %1 of %2 files").arg(reading_->filesRead()).arg(reading_->filesFound());
    }
    // Offered as soon as it is known to hold music; chosen before the
    // reading ends, it plays once read.
    if (!playWhenRead_ && !offer_ && reading_->filesFound() > 0) offerMedium(root);
    return;
  }
  if (toolTipFree) screen_.trayToolTip = kTrayToolTipAtStart;
  const std::unique_ptr<PlainMediumReader> done = std::move(reading_);
  const PlainDisc& made = done->disc();
  if (made.files.empty()) {
    if (offer_ && offer_->root == root) {
      offer_.reset();
      screen_.offeredMedium.clear();
    }
    // Said once while the folder stays as it is; asked for again through
    // "Open folder…", said again.
    const auto look = looks_.find(root);
    if (playWhenRead_ && (look == looks_.end() || look->second.toldLine.isEmpty())) {
      if (look != looks_.end()) look->second.toldLine = withoutMusicLine(root);
      tell(withoutMusicLine(root));
    }
    return;
  }
  if (playWhenRead_) {
    offer_.reset();
    screen_.offeredMedium.clear();
    playPlainDisc(readingLetter_, root, made);
    return;
  }
  if (!offer_) offerMedium(root);
  offer_->disc = made;
}

void Jukebox::offerMedium(const QString& root) {
  const QString name = mediumName(root);
  offer_ = Offer{readingLetter_, root, std::nullopt};
  screen_.offeredMedium = name;
  tell(root + QStringLiteral(" holds MP3 files but no ") + kCatalogueName +
       QStringLiteral(" catalogue; \"Play ") + name + QStringLiteral("\" plays them as a disc"));
}

void Jukebox::playOfferedMedium() {
  handle([this] {
    if (!offer_) return;
    if (!offer_->disc) {
      playWhenRead_ = true;
      return;
    }
    const Offer chosen = std::move(*offer_);
    offer_.reset();
    screen_.offeredMedium.clear();
    playPlainDisc(chosen.letter, chosen.root, *chosen.disc);
  });
}

void Jukebox::playPlainDisc(QChar letter, const QString& root, const PlainDisc& made) {
  // The disc played until now is put aside, its place kept.
  keepPlace();
  dropPlannedStarts();
  mp3_.stopPlaying();
  stoppedByListener_ = false;
  state_.discDrive = letter.toLower();
  discRoot_ = root;
  plainDisc_ = true;
  fileList_.setNamesInMemory(root, made.files);
  takeCatalogue(made.catalogue, fileList_.entries());
  retrieveSingles();
  for (const QString& line : made.leftOut) tell(QStringLiteral("left out ") + line);
  state_.playerState = kDiscReady;
  state_.trackNumber = 0;
  idleActions();
}

void Jukebox::retrieveSingles() {
  screen_.singles.clear();
  for (const QString& entry : fileList_.entries()) {
    if (!disc::isAlbumTrackName(entry)) screen_.singles.append(entry);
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
    const qsizetype dropped = disc::isAlbumTrackName(entry) ? disc::kTrackPrefixLength + 4 : 4;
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
    // The loads below end the playback and its queue.
    dropPlannedStarts();
    fileList_.setPattern(kMp3Filter);
    for (const QString& entry : fileList_.entries()) {
      passOver([&] { mp3_.loadMp3File(fileList_.localPath(fileList_.resolve(fileList_.path() + entry))); });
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
    looks_.clear();
    resumeNextDisc_ = false;
    dropPlannedStarts();
    mp3_.stopPlaying();
  });
}

void Jukebox::openFolder(const QString& folder) {
  handle([&] {
    const QString root = asRoot(folder);
    FileList candidate;
    if (!candidate.setPath(root)) throw StepFailed(root.toStdString() + " cannot be read");
    if (!candidate.entries().contains(kCatalogueName)) {
      // Music without a catalogue plays as a disc made from its tags, once
      // read; a folder without music is named however often it is asked.
      driveInfo_.setDiscFolder(root);
      looks_.erase(root);
      startReading(kDiscFolderLetter, root, true);
      return;
    }
    driveInfo_.setDiscFolder(root);
    looks_.erase(root);
    mp3_.stopPlaying();
    // The disc played until now is put aside, not lost.
    discLoaded_ = false;
    stoppedByListener_ = false;
    state_.playerState = kScanning;
    if (!probeDrive(kDiscFolderLetter)) throw StepFailed(root.toStdString() + " cannot be read");
    readIni();
    if (state_.playerState != kCatalogueRead) return;
    state_.playerState = kDiscReady;
    state_.trackNumber = 0;
    idleActions();
  });
}

// --- Sequencing --------------------------------------------------------

void Jukebox::idleActions() {
  if (state_.playerState != kDiscReady) return;
  const std::optional<DiscPlace> left = places_ && resumeNextDisc_ ? places_->recall(discKey_) : std::nullopt;
  resumeNextDisc_ = true;
  if (left && resumePlace(*left)) return;
  playFromAlbumOne();
}

void Jukebox::playFromAlbumOne() {
  // A disc of singles alone (the catalogue lists no album) plays them.
  if (screen_.AlbumList.size() == 1) {
    chooseAlbumSteps(0);
    return;
  }
  state_.playerState = kAlbumTrackDue;
  state_.albumNumber = 1;
  displayTracks();
  startPlayable();
}

// Plays on where the disc was left: the same album and track in order,
// the same album's counters at random (the pick is random again), the
// same single; the position only when the file is the one left. False
// when the place does not fit this disc's lists.
bool Jukebox::resumePlace(const DiscPlace& place) {
  const qsizetype albums = screen_.AlbumList.size() - 1;  // Misc Singles last
  if (!place.singles && place.albumNumber > albums) return false;
  state_.playMode = place.playMode;
  screen_.randomPlayShown = place.playMode == kPlayRandom;
  resumingAt_ = place;
  if (place.singles) {
    state_.albumNumber = static_cast<int16_t>(albums + 1);
    screen_.panelAlbum = kMiscSingles;
    fileList_.setPattern(kMp3Filter);
    state_.playerState = kSinglesChosen;
    displayTracks();
    if (screen_.trackList.isEmpty()) {
      resumingAt_.reset();
      return false;
    }
  } else {
    state_.playerState = kAlbumTrackDue;
    state_.albumNumber = place.albumNumber;
    displayTracks();
  }
  // The start moves the counter on to the track left.
  state_.trackNumber = static_cast<int16_t>(place.trackNumber - 1);
  startPlayable();
  return true;
}

qint64 Jukebox::takeResumeOffset(const QString& path) {
  if (!resumingAt_) return 0;
  const qint64 offset = QFileInfo(path).fileName() == resumingAt_->file ? resumingAt_->milliseconds : 0;
  resumingAt_.reset();
  return offset;
}

void Jukebox::keepPlace() {
  placeKeptAgo_.start();
  if (!places_ || !discLoaded_ || discKey_.isEmpty() || playingFile_.isEmpty()) return;
  switch (state_.playerState) {
    case kAlbumTrackPlaying:
    case kAlbumTrackDue:
    case kSinglePlaying:
    case kSingleDue: break;
    default: return;
  }
  DiscPlace place;
  place.albumNumber = state_.albumNumber;
  place.trackNumber = std::max<int16_t>(state_.trackNumber, 1);
  place.playMode = state_.playMode;
  place.singles = state_.playerState >= kSinglesChosen;
  place.file = QFileInfo(playingFile_).fileName();
  place.milliseconds = trackClockMilliseconds();
  places_->keep(discKey_, place);
}

void Jukebox::startFromBeginning() {
  handle([this] {
    if (!discLoaded_) return;
    resumingAt_.reset();
    if (places_) places_->forget(discKey_);
    screen_.randomPlayShown = false;
    state_.playMode = kPlayInOrder;
    chooseAlbumSteps(0);
  });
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
      // Named as the file is called on the medium, not as it is listed.
      tell(QStringLiteral("skipped ") + disc::nameFromLocalBytes(fileList_.localPath(skipped->file)) +
           QStringLiteral(": ") + skipped->reason);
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
  dropPlannedStarts();
  const bool singles = state_.playerState >= kSinglesChosen;
  advanceCounters();
  mp3_.stopPlaying();
  const std::variant<Skip, Choice> choice = chooseFile();
  if (const Skip* skipped = std::get_if<Skip>(&choice)) return *skipped;
  const Choice& chosen = std::get<Choice>(choice);
  tellReplayGain(state_);
  mp3_.loadMp3File(fileList_.localPath(chosen.path));
  if (mp3_.status() != pemrax::status::Stopped)
    return Skip{chosen.path, QStringLiteral("holds no MPEG audio that can be played")};
  finishStart(chosen.path, chosen.trackText, singles, true);
  queueAhead();
  return std::nullopt;
}

void Jukebox::advanceCounters() {
  JukeboxState& s = state_;
  const bool singles = s.playerState >= kSinglesChosen;
  if (s.trackNumber < 0) s.trackNumber = 0;
  const int nextTrack = s.trackNumber + 1;
  s.trackNumber = static_cast<int16_t>(std::min<int>(nextTrack, std::numeric_limits<int16_t>::max()));
  // A list longer than the counter reaches starts again as after its end.
  if (nextTrack > screen_.trackList.size() || nextTrack > std::numeric_limits<int16_t>::max()) {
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
}

std::variant<Jukebox::Skip, Jukebox::Choice> Jukebox::chooseFile() {
  JukeboxState& s = state_;
  const bool singles = s.playerState >= kSinglesChosen;
  const bool singlesAlone = screen_.AlbumList.size() == 1;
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
    // The singles play in order after a choice of "Misc Singles"; a disc
    // of singles alone has nothing else to pick from.
    if (!singles || singlesAlone) fileName = trackText = picked;
  }
  if (s.playMode == kPlayInOrder) {
    screen_.panelAlbum = entryAt(screen_.AlbumList, s.albumNumber, "AlbumList");
  }
  if (singles && !(singlesAlone && s.playMode == kPlayRandom)) {
    fileName = entryAt(screen_.trackList, s.trackNumber, "trackList");
  }
  if (singles) trackText = withoutExtension(fileName);
  if (s.playMode == kPlayInOrder && !singles) {
    // An album without tracks (a catalogue name with no files) is passed.
    if (screen_.trackList.isEmpty()) return Skip{};
    trackText = entryAt(screen_.trackList, s.trackNumber, "trackList");
    fileName = numberPrefix(s.albumNumber) + u'_' + numberPrefix(s.trackNumber) + u' ' + trackText +
               QStringLiteral(".mp3");
    listedFile = trackFiles_.value(s.trackNumber - 1);
  }
  QString path = fileList_.resolve(discRoot() + fileName);
  // The name built from the track's place misses a file when the
  // numbering has a gap or the name has another form; the entry's own
  // file is the track the listener chose.
  if (!listedFile.isEmpty() && !fileList_.exists(path)) path = discRoot() + listedFile;
  const QByteArray local = fileList_.localPath(path);
  // Only a file that opens and that the engine takes is played: otherwise
  // the control would go on with the file it held before. A pipe would
  // hold the open until something writes into it, and a device never ends:
  // only regular files are tracks, and the control never sees the others.
  struct stat info {};
  if (stat(local.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) return Skip{path, QStringLiteral("cannot be opened (is a folder)")};
    return Skip{path, QStringLiteral("is not a regular file (a device, pipe or socket)")};
  }
  const int opened = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
  if (opened < 0)
    return Skip{path,
                QStringLiteral("cannot be opened (") + QString::fromLocal8Bit(std::strerror(errno)) + u')'};
  ::close(opened);
  return Choice{path, trackText};
}

void Jukebox::finishStart(const QString& path, const QString& trackText, bool singles, bool play) {
  playingFile_ = path;
  // Read once as the track starts, for the desktop's texts: one file's
  // tags are a few small reads, next to the engine's own opening of it.
  playingTags_ = disc::readTrackTags(playingLocalFile());
  // The desktop's sound mixer names the stream after the track.
  const TrackDetails track = describePlayingTrack(*this);
  mp3_.setMediaName(track.title, track.artist);
  trackSeconds_ = mp3_.totalSeconds();
  screen_.trayToolTip = waitingToolTip_ = trackToolTip(trackText, trackSeconds_);
  stoppedByListener_ = false;
  soundWaitAt_.reset();
  ++startCount_;
  if (play) {
    startAnnounced_ = false;
    startSound(static_cast<int32_t>(takeResumeOffset(path)));
  } else {
    // A queued file taken over: it sounds already.
    lastStatus_.reset();
    trackClock_.set(0, true);
    startAnnounced_ = true;
    if (trackStarted) trackStarted(waitingToolTip_);
  }
  screen_.Label1 = discRoot() + u'*' + trackText + QStringLiteral(".mp3");
  screen_.panelTrack = trackText;
  state_.playerState = singles ? kSinglePlaying : kAlbumTrackPlaying;
}

// --- Gapless play ----------------------------------------------------------

void Jukebox::queueAhead() {
  // The file being decoded ahead of the sound and one waiting are enough.
  // Nothing plays while the track waits for the sound device: the engine
  // would refuse the file.
  if (queueUnsupported_ || planFailed_ || planned_.size() >= 2 || stoppedByListener_ || soundWaitAt_) return;
  if (state_.playerState != kAlbumTrackPlaying && state_.playerState != kSinglePlaying) return;
  try {
    if (!planned_.empty() && mp3_.nextFileWaiting()) return;
    if (planned_.empty()) switchesSeen_ = mp3_.trackSwitches();
    // The start after the last one planned, worked out on copies.
    const JukeboxState state = state_;
    const JukeboxScreen screen = screen_;
    const QStringList trackFiles = trackFiles_;
    const FileList fileList = fileList_;
    const std::mt19937 random = random_;
    if (!planned_.empty()) takeOver(planned_.back());
    std::variant<Skip, Choice> choice = Skip{};
    try {
      advanceCounters();
      choice = chooseFile();
    } catch (const StepFailed&) {
    }
    PlannedStart plan{
        state_, screen_.trackList, screen_.singles, trackFiles_, screen_.panelAlbum, fileList_, random_, {},
        {}};
    state_ = state;
    screen_ = screen;
    trackFiles_ = trackFiles;
    fileList_ = fileList;
    random_ = random;
    // A start that would not play is left to the end of the track, where
    // it is skipped as before.
    const Choice* chosen = std::get_if<Choice>(&choice);
    if (chosen) tellReplayGain(plan.state);
    if (!chosen || !mp3_.queueNextFile(fileList_.localPath(chosen->path))) {
      planFailed_ = true;
      return;
    }
    plan.path = chosen->path;
    plan.trackText = chosen->trackText;
    planned_.push_back(std::move(plan));
  } catch (const StepFailed&) {
    // A control without the queue members: every start stops and loads.
    queueUnsupported_ = true;
    dropPlannedStarts();
  }
}

void Jukebox::takeOver(const PlannedStart& plan) {
  state_ = plan.state;
  screen_.trackList = plan.trackList;
  screen_.singles = plan.singles;
  screen_.panelAlbum = plan.panelAlbum;
  trackFiles_ = plan.trackFiles;
  fileList_ = plan.fileList;
  random_ = plan.random;
}

void Jukebox::followSwitches() {
  if (planned_.empty()) return;
  const int32_t switches = mp3_.trackSwitches();
  while (!planned_.empty() && switchesSeen_ != switches) {
    ++switchesSeen_;
    PlannedStart plan = std::move(planned_.front());
    planned_.pop_front();
    takeOver(plan);
    planFailed_ = false;
    try {
      finishStart(plan.path, plan.trackText, plan.state.playerState >= kSinglesChosen, false);
    } catch (const StepFailed&) {
      // The engine is ending the playback at the end of that very track
      // and answers nothing for a moment: taken over at the next poll.
      planned_.push_front(std::move(plan));
      --switchesSeen_;
      return;
    }
  }
}

void Jukebox::dropPlannedStarts() {
  planned_.clear();
  planFailed_ = false;
}

// --- Loudness ------------------------------------------------------------

void Jukebox::tellReplayGain(const JukeboxState& state) {
  mp3_.setReplayGain(replayGain_, state.playMode == kPlayInOrder && state.playerState < kSinglesChosen);
}

void Jukebox::setReplayGain(int mode) {
  replayGain_ = mode;
  tellReplayGain(state_);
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
    // The playing file goes on; a random pick queued after it and not yet
    // taken gives way to the next track in order.
    if (!planned_.empty() && !queueUnsupported_ && mp3_.nextFileWaiting()) {
      planned_.pop_back();
      planFailed_ = false;
      queueAhead();
    }
  });
}

void Jukebox::stop() {
  handle([this] {
    keepPlace();
    state_.trackNumber = 0;
    dropPlannedStarts();
    if (soundWaitAt_) {
      soundWaitAt_.reset();
      screen_.trayToolTip = waitingToolTip_;
    }
    mp3_.stopPlaying();
  });
}

}  // namespace jukebox
