// The media this machine has mounted, as the drive scan offers them:
// optical discs and removable sticks, read from the kernel's mount table.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace jukebox {

struct Mount {
  QString device;
  QString folder;  // the mount point, without a trailing "/"
  QString fileSystem;
};

// The entries of a mount table in the kernel's format (/proc/self/mounts:
// device, mount point, file system type, ...), with the octal escapes of
// blanks and backslashes undone; malformed lines are passed over.
std::vector<Mount> parseMountTable(const QByteArray& table);

// Whether a block device ("/dev/sdb1") is one the kernel marks removable.
using RemovableTest = std::function<bool(const QString& device)>;
// The kernel's own answer, from /sys/class/block (a partition asks its disk).
bool kernelMarksRemovable(const QString& device);

// The mount folders, in table order, of the media a prepared disc may be
// on: optical (a /dev/sr* device, or an iso9660 or udf file system) and
// removable (mounted under /run/media/USER/ or /media/USER/, or on a
// device the kernel marks removable).
QStringList mediaFolders(const std::vector<Mount>& mounts, const QString& userName,
                         const RemovableTest& isRemovable);

// The login name of the user the program runs as.
QString currentUserName();

}  // namespace jukebox
