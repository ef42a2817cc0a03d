#include "tools/prepare/stream_check.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringList>

#include "engine/zarnel.h"

namespace prepare {

bool isRegularFile(const QString& path) {
  struct stat info {};
  return stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

StreamCheck checkStream(const QString& path) {
  StreamCheck check;
  if (!isRegularFile(path) && QFile::exists(path)) {
    check.reason = QStringLiteral("is not a regular file (a pipe, device or socket)");
    return check;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    check.reason = QStringLiteral("cannot be opened (") + file.errorString() + u')';
    return check;
  }
  file.close();
  // "stereo,44100,1,3,128,SAMPLES": the rate second, the length last.
  char information[256] = {};
  if (zarnel_file_information(QFile::encodeName(path).constData(), information) == 0) {
    check.reason = QStringLiteral("holds no playable MPEG audio stream");
    return check;
  }
  const QStringList fields = QString::fromLatin1(information).split(u',');
  const long long rate = fields.value(1).toLongLong();
  const long long samples = fields.value(5).toLongLong();
  check.playable = true;
  check.seconds = rate > 0 ? static_cast<int>(samples / rate) : 0;
  return check;
}

}  // namespace prepare
