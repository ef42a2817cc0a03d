#include "jukebox/mount_watch.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace jukebox {

MountWatch::MountWatch(QObject* parent) : QObject(parent) {
  // The kernel marks the open mount table as having an exceptional
  // condition after each change of the mounts; the mark is taken by the
  // poll that reports it, so the table need not be read here.
  table_ = open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
  if (table_ < 0) return;
  notifier_ = new QSocketNotifier(table_, QSocketNotifier::Exception, this);
  connect(notifier_, &QSocketNotifier::activated, this, &MountWatch::changed);
}

MountWatch::~MountWatch() {
  delete notifier_;
  if (table_ >= 0) close(table_);
}

}  // namespace jukebox
