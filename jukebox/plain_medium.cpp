#include "jukebox/plain_medium.h"

#include "disc/catalogue.h"
#include "disc/collection.h"
#include "disc/disc_plan.h"

#include <QElapsedTimer>

namespace jukebox {

namespace {

// The tooltip's count moves on a few times a second, not at every file.
constexpr qint64 kWakeEveryMilliseconds = 250;

}  // namespace

PlainDisc readPlainDisc(const QString& root, const std::function<bool(int done, int total)>& keepGoing) {
  // No file is checked with the engine here: a track it cannot play is
  // skipped and named when its turn comes, as on a prepared disc.
  const disc::Collection collection = disc::readCollection({{root, false}}, nullptr, keepGoing);
  QString error;
  const std::optional<disc::Plan> plan = disc::makePlan(collection, QString(), error, disc::Limits::KeepTo);
  PlainDisc made;
  if (!plan) return made;
  made.albumNames = disc::albumNames(*plan);
  made.catalogue = disc::catalogueBytes(made.albumNames);
  for (const disc::PlannedAlbum& album : plan->albums)
    for (const disc::PlannedTrack& track : album.tracks)
      made.files.emplace(track.name, track.source->localPath);
  for (const disc::PlannedTrack& single : plan->singles)
    made.files.emplace(single.name, single.source->localPath);
  made.leftOut = plan->leftOut;
  return made;
}

PlainMediumReader::PlainMediumReader(QString root, std::function<void()> wake)
    : root_(std::move(root)), wake_(std::move(wake)) {
  thread_ = std::thread([this] {
    QElapsedTimer sinceWake;
    sinceWake.start();
    disc_ = readPlainDisc(root_, [this, &sinceWake](int done, int total) {
      done_.store(done, std::memory_order_relaxed);
      total_.store(total, std::memory_order_relaxed);
      if (wake_ && sinceWake.elapsed() >= kWakeEveryMilliseconds) {
        sinceWake.restart();
        wake_();
      }
      return !stop_.load(std::memory_order_relaxed);
    });
    finished_.store(true, std::memory_order_release);
    if (wake_ && !stop_.load(std::memory_order_relaxed)) wake_();
  });
}

PlainMediumReader::~PlainMediumReader() {
  stop_.store(true, std::memory_order_relaxed);
  thread_.join();
}

}  // namespace jukebox
