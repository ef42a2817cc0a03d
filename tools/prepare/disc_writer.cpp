/*
 * Writes a planned disc into a destination folder. The folder is first created, locked with flock
 * and checked to be empty. Then every track is copied, measured for ReplayGain through
 * GainMeasuring when asked, followed by each album's cover, the disc cover and finally the
 * catalogue. Each file goes through Writer::write, which creates one fixed temporary name in the
 * folder, fills it with a head of bytes and then the source file, runs an optional finish step on
 * the closed copy, and renames it into place. Writes go strictly one at a time because they share
 * that single name, whose path sits in a global buffer for the signal handler.
 */
#include "tools/prepare/disc_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "disc/catalogue.h"
#include "disc/disc_names.h"
#include "tools/prepare/progress.h"
#include "tools/prepare/replay_gain.h"

namespace prepare {

namespace {

// 4 shifted left by 20 is 4 × 1,048,576 = 4,194,304 bytes per copy_file_range call or read, and
// each chunk moved advances the progress once.
constexpr size_t kChunkBytes = size_t{4} << 20;
// Every file is written through this one name, so the O_EXCL open in write fails if a leftover
// copy is still in the folder.
const QString kPartialName = QStringLiteral(".zemba-prepare.part");

// The file being written, for the signal handler: an interrupted run
// takes its half file with it.
char partialPath[4096];
// Set to 1 only between the creation of the partial file and its rename or unlink, so a signal
// outside that window deletes nothing.
volatile std::sig_atomic_t partialOpen = 0;

// After unlinking, it restores the default action and raises the signal again, so the process
// still ends with that signal's usual status instead of returning into the interrupted write.
extern "C" void removePartialAndEnd(int signal) {
  if (partialOpen) unlink(partialPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Installed before the Writer fills partialPath, which is harmless because partialOpen stays 0
// until the first file is opened.
void removePartialOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, removePartialAndEnd);
}

// Reads errno when called, so it must follow the failing call directly; for example it gives
// "cannot create <folder>/.zemba-prepare.part: Permission denied".
QString systemError(const QString& what, const QString& path) {
  return what + u' ' + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Owns one descriptor and closes it on every exit from its scope, early returns included; a
// negative value means none is held.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, to learn of a write that failed late.
  bool close() {
    // Forgets the descriptor before closing it, so the destructor never closes it a second time,
    // even when this close fails.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Copies from `in` to `out`, in the kernel where it can; false with errno.
bool copyBytes(int in, int out, Progress& progress) {
  // Starts with copy_file_range and switches to read and write for the rest of the file once the
  // kernel says it cannot; it never switches back.
  bool inKernel = true;
  std::vector<char> buffer;
  for (;;) {
    ssize_t moved = -1;
    if (inKernel) {
      moved = copy_file_range(in, nullptr, out, nullptr, kChunkBytes, 0);
      // Across file systems or on those that cannot, copy through memory.
      if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        inKernel = false;
        // The failed call copied nothing, so the same chunk is simply tried again through the
        // buffer.
        continue;
      }
    } else {
      // The buffer is allocated only on the first pass through the fallback.
      if (buffer.empty()) buffer.resize(kChunkBytes);
      moved = ::read(in, buffer.data(), buffer.size());
      // Loops until every byte read has gone out, since write may take fewer bytes than asked; an
      // EINTR failure repeats the write.
      for (ssize_t written = 0; moved > 0 && written < moved;) {
        const ssize_t now = ::write(out, buffer.data() + written, static_cast<size_t>(moved - written));
        if (now < 0 && errno != EINTR) return false;
        if (now > 0) written += now;
      }
    }
    // An interrupted read or copy is retried; any other failure returns with errno untouched, for
    // the caller's message.
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return false;
    // Zero means the input is used up from its current offset, which is after any skip.
    if (moved == 0) return true;
    progress.addBytes(moved);
  }
}

// Writes files one after another into root_, all through the shared partial path, and counts those
// that reached their final name.
class Writer {
 public:
  Writer(const QString& destination, Progress& progress)
      : root_(QDir(destination).absolutePath() + u'/'), progress_(progress) {
    const QByteArray partial = QFile::encodeName(root_ + kPartialName);
    // At most 4095 bytes are copied, so the last byte of the zero-initialised buffer stays a
    // terminator; write refuses any path that would not fit, so a cut path is never opened.
    std::strncpy(partialPath, partial.constData(), sizeof partialPath - 1);
  }

  // What is done to a complete copy under its temporary name before it
  // takes its own; false with the error.
  using Finish = std::function<bool(const QString& partial, QString& error)>;

  // Writes `name` from `bytes`, then from the file `source` (its name's own
  // bytes; when not empty) from byte `skip` on.
  bool write(const QString& name, const QByteArray& source, const QByteArray& bytes, QString& error,
             const Finish& finish = {}, qint64 skip = 0) {
    const QString partial = root_ + kPartialName;
    // A path of 4096 encoded bytes or more would have been cut short in partialPath, so it is
    // refused before anything is created.
    if (QFile::encodeName(partial).size() >= static_cast<qsizetype>(sizeof partialPath)) {
      error = QStringLiteral("the folder's path is too long: ") + root_;
      return false;
    }
    // O_EXCL fails on an existing file instead of writing into it; the 0644 mode is further
    // reduced by the umask.
    FileDescriptor out(::open(partialPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.get() < 0) {
      error = systemError(QStringLiteral("cannot create"), partial);
      return false;
    }
    // Set only after the open succeeded, so the handler never removes a file this run did not
    // create.
    partialOpen = 1;
    // The head bytes come first, which for a track may be a rewritten tag, and then the source
    // from byte skip on; an empty source makes the file only the head, as for the catalogue.
    const bool written =
        writeBytes(out.get(), bytes, error) && (source.isEmpty() || copyFrom(source, skip, out.get(), error));
    // Closing is checked on its own because some write failures are reported only at close; it
    // also runs after a failed write, so the descriptor is always released.
    const bool closed = out.close();
    if (written && !closed) error = systemError(QStringLiteral("cannot write"), partial);
    // The finish step runs on the complete, closed copy before the rename, so a track whose tags
    // could not be written never appears under its name.
    const bool finished = written && closed && (!finish || finish(partial, error));
    const QString target = root_ + name;
    // rename puts the file in place in one step within the folder, so a reader sees either no file
    // or the whole one.
    if (finished && std::rename(partialPath, QFile::encodeName(target).constData()) == 0) {
      partialOpen = 0;
      ++filesWritten_;
      return true;
    }
    // The rename error is set only when nothing failed earlier, so the first failure's message is
    // the one kept.
    if (finished) error = systemError(QStringLiteral("cannot rename the copy to"), target);
    // Every failure removes the partial file, which keeps the next O_EXCL open possible.
    unlink(partialPath);
    partialOpen = 0;
    return false;
  }

 private:
  // skip is the number of bytes at the start of the source that the head replaces, so the copy
  // resumes right after them.
  bool copyFrom(const QByteArray& source, qint64 skip, int out, QString& error) {
    FileDescriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0 || ::lseek(in.get(), skip, SEEK_SET) < 0) {
      error = systemError(QStringLiteral("cannot read"), disc::nameFromLocalBytes(source));
      return false;
    }
    if (!copyBytes(in.get(), out, progress_)) {
      error = systemError(QStringLiteral("cannot copy"), disc::nameFromLocalBytes(source));
      return false;
    }
    return true;
  }

  // Repeats until the whole array is written, with EINTR retried; unlike copyBytes, these bytes
  // are not reported to the progress.
  bool writeBytes(int out, const QByteArray& bytes, QString& error) {
    qsizetype written = 0;
    while (written < bytes.size()) {
      const ssize_t now =
          ::write(out, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
      if (now < 0 && errno == EINTR) continue;
      if (now < 0) {
        error = systemError(QStringLiteral("cannot write"), root_ + kPartialName);
        return false;
      }
      written += now;
    }
    return true;
  }

  QString root_;
  Progress& progress_;

 public:
  int filesWritten() const { return filesWritten_; }

 private:
  // Incremented only after a successful rename.
  int filesWritten_ = 0;
};

// A picture with an empty name counts as done; otherwise it is either an image file copied as it
// is or the picture bytes taken from the named MP3's tag.
bool writePicture(Writer& writer, const disc::PlannedPicture& picture, QString& error) {
  if (picture.name.isEmpty()) return true;
  if (!picture.fromFile.isEmpty())
    return writer.write(picture.name, QFile::encodeName(picture.fromFile), {}, error);
  return writer.write(picture.name, {}, disc::tagPicture(picture.fromTagOf).bytes, error);
}

}  // namespace

WriteOutcome writeDisc(const disc::Plan& plan, const QString& destination, ReplayGainMode replayGain) {
  WriteOutcome outcome;
  std::error_code failure;
  // Missing parent folders are created too, and a folder that already exists is not an error.
  std::filesystem::create_directories(QFile::encodeName(destination).toStdString(), failure);
  if (failure) {
    outcome.error = QStringLiteral("cannot create the folder %1: %2")
                        .arg(destination, QString::fromLocal8Bit(failure.message()));
    return outcome;
  }
  // Held until the catalogue is written; the lock goes with the process.
  FileDescriptor folder(
      ::open(QFile::encodeName(destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    outcome.error = systemError(QStringLiteral("cannot open the folder"), destination);
    return outcome;
  }
  // LOCK_NB makes a second run fail at once with EWOULDBLOCK instead of waiting for the first to
  // finish.
  if (flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
    outcome.error = errno == EWOULDBLOCK
                        ? destination + QStringLiteral(" is being written by another zemba-prepare")
                        : systemError(QStringLiteral("cannot lock the folder"), destination);
    return outcome;
  }
  // Checked after the lock is held: files left by a run that held the lock first, hidden ones
  // included, stop this run before it writes anything.
  if (!QDir(destination).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    outcome.error = destination + QStringLiteral(" is no longer empty: another run wrote into it");
    return outcome;
  }
  // Album tracks come in plan order, then the singles; the pointers stay valid because plan is not
  // changed while they are used.
  std::vector<const disc::PlannedTrack*> tracks;
  for (const disc::PlannedAlbum& album : plan.albums) {
    for (const disc::PlannedTrack& track : album.tracks) tracks.push_back(&track);
  }
  for (const disc::PlannedTrack& single : plan.singles) tracks.push_back(&single);

  removePartialOnSignals();
  std::optional<GainMeasuring> gains;
  // With ReplayGain off there is no GainMeasuring, and each track gets a default Copy.
  if (replayGain != ReplayGainMode::Off) gains.emplace(plan, tracks, replayGain);
  // The final true asks for one printed line per finished file when the output is not a terminal.
  Progress progress(gains ? QStringLiteral("measuring and copying") : QStringLiteral("copying"),
                    static_cast<int>(tracks.size()), plan.audioBytes, true);
  Writer writer(destination, progress);
  // A lambda lets any failure return at once, while the count of files written is still read
  // afterwards.
  auto written = [&] {
    for (const disc::PlannedTrack* track : tracks) {
      // The Copy gives the head bytes, how many source bytes to skip, any tags to rewrite in
      // place, and a note for the progress line.
      const GainMeasuring::Copy copy = gains ? gains->copyOf(*track) : GainMeasuring::Copy();
      // Used as the finish step; with no tags to rewrite it succeeds without touching the copy.
      auto tagInPlace = [&copy](const QString& partial, QString& error) {
        return !copy.rewrite || writeGainTags(partial, *copy.rewrite, error);
      };
      if (!writer.write(track->name, track->source->localPath, copy.head, outcome.error, tagInPlace,
                        copy.skip))
        return false;
      progress.fileDone(copy.note.isEmpty() ? track->name
                                            : track->name + QStringLiteral("  (") + copy.note + u')');
    }
    for (const disc::PlannedAlbum& album : plan.albums) {
      if (!writePicture(writer, album.cover, outcome.error)) return false;
    }
    // The catalogue is written only after every track and picture, so a folder without it is an
    // unfinished disc.
    return writePicture(writer, plan.discCover, outcome.error) &&
           writer.write(disc::kCatalogueName, {}, disc::catalogueBytes(disc::albumNames(plan)),
                        outcome.error);
  };
  outcome.complete = written();
  // Reported even on failure: the files already renamed stay in the folder.
  outcome.filesWritten = writer.filesWritten();
  return outcome;
}

}  // namespace prepare
