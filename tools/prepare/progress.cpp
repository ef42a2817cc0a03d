/*
 * Shows progress on standard output. On a terminal it redraws one line, at most every 100 ms, with
 * a bar, the file count, the sizes and the time left. Otherwise, when lines is set, it prints one
 * line per finished file. The destructor forces a last draw and ends the line, but only once
 * something has been drawn.
 */
#include "tools/prepare/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace prepare {

namespace {

constexpr int kBarWidth = 24;
constexpr qint64 kRedrawMilliseconds = 100;

QString clockText(qint64 seconds) {
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString sizeText(qint64 bytes) {
  // Below a million bytes the size is in kilobytes rounded up, so 1 byte shows as 1 kB and 1500 as
  // 2 kB; above that it is megabytes with one decimal, so 2,345,678 shows as 2.3 MB.
  if (bytes < 1000000) return QString::number((bytes + 999) / 1000) + QStringLiteral(" kB");
  return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

Progress::Progress(const QString& verb, int files, qint64 bytes, bool lines)
    : verb_(verb), files_(files), bytes_(bytes), terminal_(isatty(STDOUT_FILENO) == 1), lines_(lines) {
  clock_.start();
}

Progress::~Progress() {
  if (drawn_) {
    draw(true);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

void Progress::addBytes(qint64 bytes) {
  bytesDone_ += bytes;
  draw(false);
}

void Progress::fileDone(const QString& name) {
  ++filesDone_;
  if (terminal_) {
    draw(false);
  } else if (lines_) {
    QString line = QStringLiteral("%1 %2/%3").arg(verb_).arg(filesDone_).arg(files_);
    if (bytes_ > 0) line += QStringLiteral(", %1 of %2").arg(sizeText(bytesDone_), sizeText(bytes_));
    std::printf("%s: %s\n", qUtf8Printable(line), qUtf8Printable(name));
    std::fflush(stdout);
  }
}

void Progress::draw(bool force) {
  if (!terminal_) return;
  const qint64 now = clock_.elapsed();
  // The first draw (while lastDrawn_ is negative) and a forced draw always go through.
  if (!force && lastDrawn_ >= 0 && now - lastDrawn_ < kRedrawMilliseconds) return;
  lastDrawn_ = now;
  drawn_ = true;
  // Measured in bytes when a total is known, and in files otherwise; max keeps a count of zero
  // files from dividing by zero.
  const double done = bytes_ > 0 ? static_cast<double>(bytesDone_) / static_cast<double>(bytes_)
                                 : static_cast<double>(filesDone_) / std::max(files_, 1);
  const int filled = static_cast<int>(done * kBarWidth);
  QString line = QStringLiteral("\r%1 [%2%3] %4/%5 files")
                     .arg(verb_, QString(filled, u'#'), QString(kBarWidth - filled, u'-'))
                     .arg(filesDone_)
                     .arg(files_);
  if (bytes_ > 0) line += QStringLiteral(", %1 of %2").arg(sizeText(bytesDone_), sizeText(bytes_));
  // The rate so far, once there is enough of it to go by.
  if (done > 0.0 && now > 500) {
    // The elapsed time is scaled by what is left: 30 s at 0.25 done gives 30 × 0.75 / 0.25 = 90 s,
    // shown as 1:30.
    const auto left = static_cast<qint64>(static_cast<double>(now) * (1.0 - done) / done / 1000.0);
    line += QStringLiteral(", %1 left").arg(clockText(left));
  }
  // The leading \r returns to the start of the line, and ESC[K clears whatever a longer earlier
  // line left behind.
  std::printf("%s\x1B[K", qUtf8Printable(line));
  std::fflush(stdout);
}

}  // namespace prepare
