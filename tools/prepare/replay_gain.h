// ReplayGain for a disc being written: the tracks are measured on worker
// threads (one per core) in the order they are copied, ahead of the copy,
// and each copy is written with its tags in front, so that it is written
// once. An album is measured as a whole: its gain is that of its tracks
// played in a row.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "disc/disc_plan.h"
#include "tools/prepare/gain_tags.h"
#include "tools/prepare/loudness.h"

namespace prepare {

enum class ReplayGainMode {
  Off,         // no measuring, no tags written
  KeepTagged,  // files that carry gain tags keep them; the others are measured
  Recompute,   // every file is measured and tagged anew
};

class GainMeasuring {
 public:
  // `tracks` in the order they will be asked for; each album's tracks
  // together. The measuring starts at once.
  GainMeasuring(const disc::Plan& plan, const std::vector<const disc::PlannedTrack*>& tracks,
                ReplayGainMode mode);
  ~GainMeasuring();  // stops the measuring where it stands
  GainMeasuring(const GainMeasuring&) = delete;
  GainMeasuring& operator=(const GainMeasuring&) = delete;

  // How the copy of `track` is made, once its album is measured: `head`
  // is written first, then the source from `skip` on; when the source's
  // tags cannot be carried so, `rewrite` holds the tags to write into the
  // complete copy in place.
  struct Copy {
    QByteArray head;
    qint64 skip = 0;
    std::optional<GainTags> rewrite;
    QString note;  // what the progress line tells of the gains
  };
  Copy copyOf(const disc::PlannedTrack& track);

 private:
  struct Group {
    std::vector<int> members;
    bool album = false;   // an album's tracks, else a single
    bool measure = true;  // false when every member keeps its tags
    int left = 0;         // members still being measured
    bool done = false;
    double loudness = 0.0;  // the album's, once done
    double peak = 0.0;
  };
  struct Work {
    const disc::PlannedTrack* track = nullptr;
    int group = 0;
    bool keeps = false;     // carries gain tags it keeps
    TrackLoudness measure;  // freed once its album's loudness is known
    bool measured = false;
    double loudness = 0.0;
    double peak = 0.0;
  };

  void measureTracks();
  void finish(Group& group);

  std::vector<Work> work_;
  std::vector<Group> groups_;
  std::unordered_map<const disc::PlannedTrack*, int> index_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stopping_{false};
  std::mutex lock_;  // the results: Work's measure and what is kept of it, Group's left, done, loudness, peak
  std::condition_variable measured_;
  std::vector<std::thread> workers_;
};

}  // namespace prepare
