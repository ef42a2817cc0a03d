// A medium or folder of MP3 files without a catalogue, played as a disc:
// its albums are made in memory by the rules zemba-prepare writes a disc
// by, and nothing is written to it. The tags of a large stick take a while
// to read, so they are read on a thread of their own while the window
// goes on answering.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace jukebox {

// The disc a medium without a catalogue plays as.
struct PlainDisc {
  QStringList albumNames;
  // The names its files play under ("AA_TT Title.mp3", singles' names),
  // each with the file it stands for, by its name's own bytes.
  std::map<QString, QByteArray> files;
  // What is not played, one line each: files past the disc's limits.
  QStringList leftOut;
  // The catalogue a prepared disc of it would hold: with the names, what
  // tells this disc from another among the places kept.
  QByteArray catalogue;
};

// The disc made of the MP3 files under `root`; `keepGoing` is asked after
// each file and stops the reading when false.
PlainDisc readPlainDisc(const QString& root, const std::function<bool(int done, int total)>& keepGoing);

class PlainMediumReader {
 public:
  // Starts reading `root`. `wake` is called on the reading thread as the
  // reading moves on (a few times a second at most) and once it is done.
  PlainMediumReader(QString root, std::function<void()> wake);
  // Stops the reading and waits for the thread.
  ~PlainMediumReader();
  PlainMediumReader(const PlainMediumReader&) = delete;
  PlainMediumReader& operator=(const PlainMediumReader&) = delete;

  const QString& root() const { return root_; }
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  int filesRead() const { return done_.load(std::memory_order_relaxed); }
  int filesFound() const { return total_.load(std::memory_order_relaxed); }
  // The disc, once finished().
  const PlainDisc& disc() const { return disc_; }

 private:
  QString root_;
  std::function<void()> wake_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> done_{0};
  std::atomic<int> total_{0};
  PlainDisc disc_;
  std::thread thread_;
};

}  // namespace jukebox
