// The desktop's controls over the jukebox: pause and resume, stop, next
// and previous track, next album, seek and volume. They reach the player
// through the control's members and start tracks through the routines
// the window's clicks use, so the sequencing goes on as after a click.
#include "jukebox/jukebox.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace jukebox {

namespace {

// Within this much of its start, "previous" means the track before.
constexpr qint64 kPreviousTrackWithinMilliseconds = 3000;
// The control's volumes: the engine takes the low eight bits as the level.
constexpr int32_t kFullVolume = 255;

}  // namespace

bool Jukebox::playsDisc() const {
  switch (state_.playerState) {
    case kAlbumTrackPlaying:
    case kAlbumTrackDue:
    case kSingleDue:
    case kSinglePlaying: return true;
    default: return false;
  }
}

template <typename Read>
auto Jukebox::readControl(Read read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const StepFailed&) {
    return std::nullopt;
  }
}

std::optional<int32_t> Jukebox::controlStatus() {
  return readControl([this] { return mp3_.status(); }).value_or(std::nullopt);
}

std::optional<qint64> Jukebox::positionMilliseconds() {
  return readControl([this]() -> qint64 {
    const std::optional<int32_t> status = mp3_.status();
    if (status != pemrax::status::Playing && status != pemrax::status::Paused) return 0;
    const int32_t rate = mp3_.frequency();
    return rate > 0 ? qint64{mp3_.currentSamples()} * 1000 / rate : 0;
  });
}

std::optional<qint64> Jukebox::lengthMilliseconds() {
  return readControl([this]() -> qint64 {
    const int32_t rate = mp3_.frequency();
    return rate > 0 ? qint64{mp3_.length()} * 1000 / rate : 0;
  });
}

std::optional<double> Jukebox::volume() {
  return readControl([this] { return std::clamp(mp3_.leftVolume(), 0, kFullVolume) / double{kFullVolume}; });
}

qint64 Jukebox::trackClockMilliseconds() const { return trackClock_.now(); }

int Jukebox::playingRow() const {
  return playingFile_.isEmpty() ? -1
                                : static_cast<int>(trackFiles_.indexOf(QFileInfo(playingFile_).fileName()));
}

void Jukebox::pause() {
  handle([this] {
    if (!playsDisc() || mp3_.status() != pemrax::status::Playing) return;
    mp3_.pause();
    trackClock_.set(trackClock_.now(), false);
    lastStatus_ = mp3_.status();
  });
}

void Jukebox::resume() {
  handle([this] {
    if (!playsDisc()) return;
    const std::optional<int32_t> status = mp3_.status();
    if (status == pemrax::status::Paused) {
      mp3_.unPause();
    } else if (status == pemrax::status::Stopped && stoppedByListener_) {
      stoppedByListener_ = false;
      startSound(0);
      return;
    } else if (status == pemrax::status::NoFile) {
      // The control let go of the track (the disc information view loads
      // every file): it starts again, as a click on it in the list does.
      state_.trackNumber = static_cast<int16_t>(state_.trackNumber - 1);
      startPlayable();
      return;
    } else {
      return;
    }
    trackClock_.set(trackClock_.now(), true);
    lastStatus_.reset();
  });
}

void Jukebox::playPause() {
  if (controlStatus() == pemrax::status::Playing) {
    pause();
  } else {
    resume();
  }
}

void Jukebox::stopTrack() {
  handle([this] {
    if (!playsDisc() || stoppedByListener_) return;
    const std::optional<int32_t> status = mp3_.status();
    if (status != pemrax::status::Playing && status != pemrax::status::Paused && !soundWaitAt_) return;
    soundWaitAt_.reset();
    screen_.trayToolTip = waitingToolTip_;
    dropPlannedStarts();
    mp3_.stopPlaying();
    stoppedByListener_ = true;
    trackClock_.set(0, false);
  });
}

void Jukebox::nextTrack() {
  handle([this] {
    if (playsDisc()) startPlayable();
  });
}

void Jukebox::previousTrack() {
  handle([this] {
    if (!playsDisc()) return;
    const bool singles = state_.playerState >= kSinglesChosen;
    const bool followsCounters = singles || state_.playMode == kPlayInOrder;
    if (!followsCounters || positionMilliseconds().value_or(0) >= kPreviousTrackWithinMilliseconds) {
      if (mp3_.seekTo(0)) trackClock_.jump(0);
      return;
    }
    int previous = state_.trackNumber - 1;
    if (previous < 1 && !singles) {
      // Before an album's first track comes the last track of the album
      // before it; before album 1, that of the last catalogue album.
      const int albums = static_cast<int>(screen_.AlbumList.size()) - 1;
      state_.albumNumber =
          static_cast<int16_t>(state_.albumNumber > 1 ? state_.albumNumber - 1 : std::max(albums, 1));
      displayTracks();
    }
    if (previous < 1) previous = static_cast<int>(screen_.trackList.size());
    // The start moves the counter on to the track wanted, as a click on
    // that track in the list does.
    state_.trackNumber = static_cast<int16_t>(previous - 1);
    startPlayable();
  });
}

void Jukebox::nextAlbum() {
  handle([this] {
    if (!playsDisc()) return;
    const int albums = static_cast<int>(screen_.AlbumList.size()) - 1;  // less "Misc Singles"
    if (albums < 1) return;
    const bool singles = state_.playerState >= kSinglesChosen;
    // Rows count from 0, album numbers from 1.
    chooseAlbumSteps(singles ? 0 : state_.albumNumber % albums);
  });
}

bool Jukebox::seekTo(qint64 milliseconds) {
  bool taken = false;
  handle([&] {
    if (!playsDisc() || mp3_.status() == pemrax::status::NoFile) return;
    const auto target = static_cast<int32_t>(std::clamp<qint64>(milliseconds, 0, INT32_MAX));
    taken = mp3_.seekTo(target);
    if (taken) trackClock_.jump(target);
  });
  return taken;
}

void Jukebox::setVolume(double level) {
  handle([&] {
    const auto value = static_cast<int32_t>(std::lround(std::clamp(level, 0.0, 1.0) * kFullVolume));
    mp3_.setVolumes(value, value);
  });
}

}  // namespace jukebox
