/*
 * Builds one group for each planned album and one for each listed track outside any album, then
 * starts one worker per hardware thread (at least one), and each worker takes tracks in turn from
 * an atomic counter and measures them. The worker that measures a group's last track computes the
 * album loudness and peak under the lock, frees the library records and wakes any waiters. copyOf
 * blocks until the track's group is done, turns the loudness into track and album gain tags, and
 * chooses between a head written before the source and a rewrite in place. The destructor sets
 * stopping_ and joins every worker.
 */
#include "tools/prepare/replay_gain.h"

#include <algorithm>
#include <cmath>

namespace prepare {

GainMeasuring::GainMeasuring(const disc::Plan& plan, const std::vector<const disc::PlannedTrack*>& tracks,
                             ReplayGainMode mode) {
  // Keyed by the track's address, so a listed track joins its album only when it points into this
  // same plan.
  std::unordered_map<const disc::PlannedTrack*, int> albumOf;
  for (const disc::PlannedAlbum& album : plan.albums) {
    // Album groups come first, so group k is the k-th album; an album with no listed track keeps
    // an empty group.
    groups_.push_back({});
    groups_.back().album = true;
    for (const disc::PlannedTrack& track : album.tracks)
      albumOf[&track] = static_cast<int>(groups_.size()) - 1;
  }
  // Sized once, before any worker starts: workers hold references into work_, so it must not be
  // resized afterwards.
  work_.resize(tracks.size());
  for (size_t i = 0; i < tracks.size(); ++i) {
    Work& work = work_[i];
    work.track = tracks[i];
    index_[tracks[i]] = static_cast<int>(i);
    if (const auto album = albumOf.find(tracks[i]); album != albumOf.end()) {
      work.group = album->second;
    } else {
      work.group = static_cast<int>(groups_.size());
      groups_.push_back({});
    }
    // Only KeepTagged lets a tagged file skip measuring for itself; in any other mode keeps stays
    // false.
    work.keeps = mode == ReplayGainMode::KeepTagged && carriesGainTags(tracks[i]->source->localPath);
    groups_[work.group].members.push_back(static_cast<int>(i));
  }
  // An album is measured when one of its tracks needs tags: its gain is
  // that of all its tracks.
  for (Group& group : groups_) {
    // Example: an album of 3 tracks where 2 keep their tags and 1 does not gets measure true and
    // left 3, so all three are measured for the album gain. A single that keeps its tags gets
    // measure false, left 0 and done true.
    group.measure =
        std::any_of(group.members.begin(), group.members.end(), [this](int i) { return !work_[i].keeps; });
    group.left = group.measure ? static_cast<int>(group.members.size()) : 0;
    group.done = !group.measure || group.members.empty();
  }
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  // Workers start only after every group is set, because they read measure without the lock.
  for (unsigned i = 0; i < cores; ++i) workers_.emplace_back([this] { measureTracks(); });
}

GainMeasuring::~GainMeasuring() {
  // Workers check stopping_ before each new track, and it is also handed to the running
  // measurement. The join happens before the members are destroyed.
  stopping_ = true;
  for (std::thread& worker : workers_) worker.join();
}

void GainMeasuring::measureTracks() {
  for (;;) {
    // Each index goes to exactly one worker, in the order of `tracks`, so the tracks copied first
    // are measured first.
    const size_t i = next_.fetch_add(1);
    if (i >= work_.size() || stopping_) return;
    Work& work = work_[i];
    Group& group = groups_[work.group];
    if (!group.measure) continue;
    // Measuring runs without the lock so that workers run in parallel; only storing the result and
    // counting down take lock_.
    TrackLoudness loudness;
    loudness.measure(work.track->source->localPath, stopping_);
    const std::lock_guard<std::mutex> hold(lock_);
    work.measure = std::move(loudness);
    // Whichever worker brings left to 0 computes the group's result and wakes every copyOf waiting
    // on it.
    if (--group.left == 0) {
      finish(group);
      measured_.notify_all();
    }
  }
}

// Runs with lock_ held. The group peak is the highest member peak, for example 0.8 and 0.95 give
// 0.95.
void GainMeasuring::finish(Group& group) {
  std::vector<const TrackLoudness*> tracks;
  group.peak = 0.0;
  for (int i : group.members) {
    Work& work = work_[i];
    tracks.push_back(&work.measure);
    work.measured = work.measure.measured();
    work.loudness = work.measure.loudness();
    work.peak = work.measure.peak();
    group.peak = std::max(group.peak, work.peak);
  }
  group.loudness = albumLoudness(tracks);
  // The library's records of a long album take megabytes: what the tags
  // need is kept.
  for (int i : group.members) work_[i].measure = TrackLoudness();
  group.done = true;
}

// A track missing from `tracks` gets an empty Copy: no head, skip 0, no rewrite and no note.
GainMeasuring::Copy GainMeasuring::copyOf(const disc::PlannedTrack& track) {
  Copy copy;
  const auto found = index_.find(&track);
  if (found == index_.end()) return copy;
  Work& work = work_[found->second];
  Group& group = groups_[work.group];
  // Returns without waiting, even while its album mates are still being measured.
  if (work.keeps) {
    copy.note = QStringLiteral("gain tags kept");
    return copy;
  }
  GainTags tags;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Waits for the whole group, so an album track waits until every track of its album is
    // measured.
    measured_.wait(hold, [&group] { return group.done; });
    // Silence has no loudness to bring anywhere: no gain for it.
    if (std::isfinite(work.loudness)) {
      tags.trackGain = gainFor(work.loudness);
      tags.trackPeak = work.peak;
    }
    // Only album groups get album tags; a single gets at most track tags.
    if (group.album && std::isfinite(group.loudness)) {
      tags.albumGain = gainFor(group.loudness);
      tags.albumPeak = group.peak;
    }
  }
  // Tells a silent measured file apart from a measurement that failed or was stopped.
  if (tags.empty()) {
    copy.note = work.measured ? QStringLiteral("silent, no gain") : QStringLiteral("not measured");
    return copy;
  }
  if (std::optional<TagHead> head = gainTagHead(track.source->localPath, tags)) {
    copy.head = std::move(head->bytes);
    copy.skip = head->replaces;
  } else {
    copy.rewrite = tags;
  }
  // The note names the track gain first, then the album gain, joined by ", ".
  copy.note = tags.trackGain ? QStringLiteral("track ") + gainText(*tags.trackGain) : QString();
  if (tags.albumGain) {
    if (!copy.note.isEmpty()) copy.note += QStringLiteral(", ");
    copy.note += QStringLiteral("album ") + gainText(*tags.albumGain);
  }
  return copy;
}

}  // namespace prepare
