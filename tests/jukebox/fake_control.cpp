/*
 * Plays no sound: it answers the jukebox's dispatch calls by updating the fields a test reads, and
 * it appends most command names to `calls`. Loading, stopping and closing all empty the queue.
 * Only an existing file that is not empty becomes `loaded` with status 2 (stopped). The queue
 * members answer only when `queues` is set. Without it, they fail with a member-not-found error,
 * as unknown ids do.
 */
#include "fake_control.h"

#include <QFileInfo>

bool FakeControl::invoke(int32_t id, pemrax::CallKind kind, std::vector<pemrax::Variant>& arguments,
                         pemrax::Variant& result, pemrax::CallError& error) {
  namespace dispid = pemrax::dispid;
  // Members that set no result return an empty Variant.
  result = {};
  switch (id) {
    case dispid::LoadMp3File: {
      calls << QStringLiteral("LoadMp3File");
      // A new load drops any queued file and the waiting flag, so a later switchToQueued does
      // nothing.
      queued.clear();
      waiting = false;
      const QString path = QString::fromStdString(arguments.at(0).text);
      loadPaths << path;
      noteGain(QStringLiteral("Load"), path);
      // The hook runs after the path is recorded but before the status changes, so calls made
      // inside it see the control as it was before the load.
      if (whileLoading) whileLoading();
      // A missing file is only reported; the control keeps what it held.
      if (!QFileInfo(path).isFile()) return true;
      // An empty file holds no stream: the engine refuses it and holds no
      // file any more.
      if (QFileInfo(path).size() == 0) {
        status = 0;
        return true;
      }
      loaded = path;
      status = 2;
      currentSamples = 0;
      return true;
    }
    case dispid::Play:
      calls << QStringLiteral("Play");
      // Play starts only a stopped track, and only while a device opens. Without a device the
      // status stays 2. A paused track (3) is not resumed here.
      if (status == 2 && soundDevice) {
        status = 1;
        soundDeviceLostAt = -1;
      }
      return true;
    case dispid::SoundDeviceAvailable: result = pemrax::Variant::boolean(soundDevice); return true;
    case dispid::SoundDeviceLostAt: result = pemrax::Variant::int32(soundDeviceLostAt); return true;
    case dispid::StopPlaying:
      calls << QStringLiteral("StopPlaying");
      queued.clear();
      waiting = false;
      // With no file (0), stopping leaves the status at 0.
      if (status == 1 || status == 3) status = 2;
      return true;
    case dispid::Pause:
      calls << QStringLiteral("Pause");
      if (status == 1) status = 3;
      return true;
    case dispid::UnPause:
      calls << QStringLiteral("UnPause");
      if (status == 3) status = 1;
      return true;
    case dispid::SeekTo:
      calls << QStringLiteral("SeekTo");
      seeks << arguments.at(0).number;
      // Milliseconds become samples at 44100 Hz, through qint64 so that the product cannot
      // overflow int. For example, 2500 ms gives 2500 * 44100 / 1000 = 110250.
      if (status != 0) currentSamples = static_cast<int>(qint64{arguments.at(0).number} * 44100 / 1000);
      result = pemrax::Variant::boolean(status != 0);
      return true;
    case dispid::CurrentSamples:
      // A stopped or empty control reports position 0.
      result = pemrax::Variant::int32(status == 1 || status == 3 ? currentSamples : 0);
      return true;
    case dispid::Frequency: result = pemrax::Variant::int32(44100); return true;
    case dispid::Length: result = pemrax::Variant::int32(lengthSamples); return true;
    case dispid::LeftVolume:
    case dispid::RightVolume: {
      int& volume = id == dispid::LeftVolume ? leftVolume : rightVolume;
      if (kind == pemrax::CallKind::PropertyLet) {
        calls << QString::fromLatin1(id == dispid::LeftVolume ? "LeftVolume=" : "RightVolume=") +
                     QString::number(arguments.at(0).number);
        // The volume is stored as an int but read back as int16.
        volume = arguments.at(0).number;
      } else {
        result = pemrax::Variant::int16(static_cast<int16_t>(volume));
      }
      return true;
    }
    case dispid::CloseMp3File:
      calls << QStringLiteral("CloseMp3File");
      queued.clear();
      waiting = false;
      status = 0;
      return true;
    case dispid::SetReplayGain:
      replayGain = arguments.at(0).number;
      // A non-zero second argument counts as the album hint. noteGain records it as 1.
      albumInOrder = arguments.at(1).number != 0;
      result = pemrax::Variant::boolean(true);
      return true;
    case dispid::Status: result = pemrax::Variant::int16(static_cast<int16_t>(status)); return true;
    case dispid::CurrentSeconds:
      result = pemrax::Variant::int16(static_cast<int16_t>(currentSeconds));
      return true;
    case dispid::TotalSeconds: {
      calls << QStringLiteral("TotalSeconds");
      // `loaded` stays empty until some load succeeds. Until then, this member fails as a real
      // control would when dividing by a zero length.
      if (loaded.isEmpty()) {
        error = {pemrax::kErrorDivisionByZero, "Division by zero"};
        return false;
      }
      const auto found = secondsByName.find(QFileInfo(loaded).fileName());
      result = pemrax::Variant::int16(
          static_cast<int16_t>(found != secondsByName.end() ? found->second : defaultSeconds));
      return true;
    }
    case dispid::QueueNextFile:
      if (!queues) break;
      calls << QStringLiteral("QueueNextFile");
      // The result tells whether the file was taken: only while playing (1) or paused (3).
      result = pemrax::Variant::boolean(status == 1 || status == 3);
      if (status != 1 && status != 3) return true;
      // Only one file waits at a time. A second queue before takeQueued replaces the waiting file,
      // while files already taken stay until switchToQueued.
      if (waiting) queued.removeLast();
      queued << QString::fromStdString(arguments.at(0).text);
      noteGain(QStringLiteral("Queue"), queued.last());
      waiting = true;
      return true;
    case dispid::TrackSwitches:
      if (!queues) break;
      result = pemrax::Variant::int32(switches);
      return true;
    case dispid::SetMediaName:
      mediaName = {QString::fromStdString(arguments.at(0).text),
                   QString::fromStdString(arguments.at(1).text)};
      result = pemrax::Variant::boolean(true);
      return true;
    case dispid::NextFileWaiting:
      if (!queues) break;
      result = pemrax::Variant::boolean(waiting);
      return true;
    default: break;
  }
  // Reached by unknown ids and by queue members while `queues` is false.
  error = {pemrax::kErrorMemberNotFound, "Object doesn't support this property or method"};
  return false;
}

void FakeControl::noteGain(const QString& how, const QString& path) {
  // Each entry uses the gain in force at that moment, e.g. "Load 01_01 Dawn.mp3 3,1".
  gainsAtFiles << how + u' ' + QFileInfo(path).fileName() + u' ' + QString::number(replayGain) + u',' +
                      QString::number(albumInOrder ? 1 : 0);
}

QStringList FakeControl::loadedNames() const {
  QStringList names;
  // Failed loads are included, in order, with duplicates kept.
  for (const QString& path : loadPaths) names << QFileInfo(path).fileName();
  return names;
}
