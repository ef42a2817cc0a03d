// A player control that plays nothing: it records the members called,
// takes any existing file that is not empty, and reports the status and
// position a test sets.
#pragma once

#include "control/pemrax.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class FakeControl : public pemrax::Dispatch {
 public:
  bool invoke(int32_t id, pemrax::CallKind kind, std::vector<pemrax::Variant>& arguments,
              pemrax::Variant& result, pemrax::CallError& error) override;
  int32_t dispid_of(const std::string&) const override { return 0; }
  QWidget* widget() override { return nullptr; }

  // The track that plays comes to its end.
  void finishTrack() { status = 2; }
  // Gapless play, when `queues` is set: the playback takes the queued file
  // (it decodes it ahead), then that file begins to sound.
  void takeQueued() { waiting = false; }
  void switchToQueued() {
    if (queued.isEmpty()) return;
    loaded = queued.takeFirst();
    heardPaths << loaded;
    ++switches;
    currentSamples = 0;
  }
  // The sound device goes away under the track that plays, at `milliseconds`.
  void loseSoundDevice(int milliseconds) {
    soundDevice = false;
    soundDeviceLostAt = milliseconds;
    status = 2;
  }
  // File names (without folder) given to LoadMp3File, in order.
  QStringList loadedNames() const;
  void noteGain(const QString& how, const QString& path);

  // Runs inside LoadMp3File, as a message box's own event loop would.
  std::function<void()> whileLoading;

  QStringList calls;                     // member names, in order
  QStringList loadPaths;                 // full names given to LoadMp3File
  std::map<QString, int> secondsByName;  // TotalSeconds by file name
  int defaultSeconds = 60;
  int status = 0;  // 0 no file, 1 playing, 2 stopped, 3 paused
  int currentSeconds = 0;
  int currentSamples = 0;  // at 44100 Hz, the rate it reports
  int lengthSamples = 44100 * 60;
  int leftVolume = 100;
  int rightVolume = 100;
  QList<int> seeks;         // SeekTo's milliseconds, in order
  QString loaded;           // the file the control holds
  bool soundDevice = true;  // a sound device can be opened
  int soundDeviceLostAt = -1;
  // The queue members answer only when set (an older control has none).
  bool queues = false;
  QStringList queued;      // queued and not yet heard, in order
  QStringList heardPaths;  // files that began to sound from the queue
  int switches = 0;
  bool waiting = false;   // the last file queued is not yet taken
  QStringList mediaName;  // SetMediaName's title and artist, the last given
  // SetReplayGain's last mode and hint, and for each file loaded or
  // queued, "Load NAME MODE,HINT" or "Queue NAME MODE,HINT" with those in
  // force then.
  int replayGain = -1;
  bool albumInOrder = false;
  QStringList gainsAtFiles;
};
