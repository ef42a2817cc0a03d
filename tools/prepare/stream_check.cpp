/*
 * Checks a path in three steps, each giving a reason when it fails: a stat that finds something
 * other than a regular file, an open for reading, and the engine's file-information call. On
 * success the length in seconds is the sample count divided by the rate, truncated.
 */
#include "tools/prepare/stream_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QStringList>

#include "engine/zarnel.h"

namespace prepare {

bool isRegularFile(const QByteArray& localPath) {
  struct stat info {};
  return stat(localPath.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

StreamCheck checkStream(const QByteArray& localPath) {
  StreamCheck check;
  struct stat info {};
  // A failed stat is passed over here, and the open below then reports why.
  if (stat(localPath.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
    check.reason = QStringLiteral("is not a regular file (a pipe, device or socket)");
    return check;
  }
  const int descriptor = ::open(localPath.constData(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    check.reason = QStringLiteral("cannot be opened (") + QString::fromLocal8Bit(std::strerror(errno)) + u')';
    return check;
  }
  ::close(descriptor);
  // "stereo,44100,1,3,128,SAMPLES": the rate second, the length last.
  char information[256] = {};
  if (zarnel_file_information(localPath.constData(), information) == 0) {
    check.reason = QStringLiteral("holds no playable MPEG audio stream");
    return check;
  }
  const QStringList fields = QString::fromLatin1(information).split(u',');
  // value() gives an empty string past the last field, so a short string reads as 0. A rate of 0
  // gives 0 seconds rather than a division by zero, and 441000 samples at 44100 give 10.
  const long long rate = fields.value(1).toLongLong();
  const long long samples = fields.value(5).toLongLong();
  check.playable = true;
  check.seconds = rate > 0 ? static_cast<int>(samples / rate) : 0;
  return check;
}

}  // namespace prepare
