// The jukebox's side of the player control: the members it calls, by
// their dispatch identifiers, with a failed call turned into StepFailed so
// that it ends the tick or click in which it arises.
#pragma once

#include "control/pemrax.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

class QWidget;

namespace jukebox {

struct StepFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class PlayerControl {
 public:
  explicit PlayerControl(pemrax::Dispatch& control) : control_(control) {}

  // File names go as their own bytes: a name need not be UTF-8.
  void loadMp3File(const QByteArray& localName);
  void play();
  void stopPlaying();
  void closeMp3File();
  // 0 no file, 1 playing, 2 stopped, 3 paused; empty when the engine's
  // word was none of these.
  std::optional<int32_t> status();
  int32_t currentSeconds();
  int32_t totalSeconds();

  // For the desktop's controls.
  void pause();
  void unPause();
  int32_t currentSamples();
  int32_t frequency();
  int32_t length();  // in samples
  int32_t leftVolume();
  void setVolumes(int32_t left, int32_t right);
  // The extension member SeekTo: false when the engine did not take it.
  bool seekTo(int32_t milliseconds);
  // The ID3v1 tag of the loaded file: whether it has one, and one of the
  // text members (Id3Songname, Id3Artist, Id3Album...).
  bool id3TagExists();
  QString id3Text(int32_t member);
  // The extension members for gapless play: queue the file to follow the
  // playing one (false when not taken), the count of switches into queued
  // files heard so far, and whether the queued file still waits.
  bool queueNextFile(const QByteArray& localName);
  int32_t trackSwitches();
  bool nextFileWaiting();
  // The extension members on the sound device: where the last playback's
  // device was lost (-1: it was not), and whether one can be opened now.
  int32_t soundDeviceLostAt();
  bool soundDeviceAvailable();
  // The extension member SetMediaName: what the sound mixer calls the
  // music. A control without it leaves the name as it was; false then.
  bool setMediaName(const QString& title, const QString& artist);
  // The extension member SetReplayGain: the loudness levelling mode, and
  // whether the tracks loaded or queued next play as an album in order.
  // False from a control without it.
  bool setReplayGain(int mode, bool albumInOrder);

 private:
  pemrax::Variant call(int32_t id, std::vector<pemrax::Variant> arguments = {},
                       pemrax::CallKind kind = pemrax::CallKind::Method);

  pemrax::Dispatch& control_;
};

// Creates the player control from the control library next to the program
// (lib/ beside bin/), or from the library search path. Null with `error`
// filled when the library or its entry point cannot be found.
std::unique_ptr<pemrax::Dispatch> createPlayerControl(QWidget* parent, QString& error);

}  // namespace jukebox
