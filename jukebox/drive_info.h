// Drive letters over this machine's mounts, for the disc scan: the type
// code and space figure of a letter, and the root folder behind it.
#pragma once

#include "jukebox/mount_table.h"

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace jukebox {

// Drive type codes as the scan names them.
constexpr int32_t kDriveNoRoot = 1;
constexpr int32_t kDriveRemovable = 2;
constexpr int32_t kDriveFixed = 3;
constexpr int32_t kDriveRemote = 4;
constexpr int32_t kDriveCdrom = 5;
constexpr int32_t kDriveRamdisk = 6;

// The letter of the folder given with --disc or opened by the listener.
constexpr char16_t kDiscFolderLetter = u'e';

struct Drive {
  QChar letter;  // lower case
  int32_t typeCode = kDriveNoRoot;
  QString root;  // mount folder, ending in "/"
};

// Where the media come from: the mount table's text, and the machine's
// answer to whether a device is removable.
struct MountSource {
  std::function<QByteArray()> readTable;
  RemovableTest isRemovable;
  QString userName;
};

class DriveInfo {
 public:
  // A fixed set of drives, never refreshed.
  explicit DriveInfo(std::vector<Drive> drives) : drives_(std::move(drives)) {}
  // The root file system as fixed drive C, `discFolder` (when not empty)
  // as CD-ROM drive E, and the media `source` lists as CD-ROM drives from
  // D on, read now and again at each refresh().
  DriveInfo(const QString& discFolder, MountSource source);
  // The same over this machine's mount table.
  static DriveInfo ofThisMachine(const QString& discFolder);

  // Reads the mount table again. When it has changed, a medium still
  // mounted keeps its letter, one gone frees it, and new ones take the
  // free letters from D on in the table's order. Cheap when nothing
  // changed: one read of the table.
  void refresh();
  // Makes `folder` drive E, in place of the one before (a medium on E
  // moves to a free letter).
  void setDiscFolder(const QString& folder);

  void setDriveLetter(QChar letter) { letter_ = letter.toLower(); }
  // kDriveNoRoot for a letter that names no drive.
  int32_t driveTypeCode() const;
  // Size of the drive in megabytes, or -1 when its root cannot be read.
  double spaceFigure() const;
  // The drive's root text, empty for a letter that names no drive.
  QString rootPath(QChar letter) const;
  const std::vector<Drive>& drives() const { return drives_; }
  // Drive E's root given with --disc or opened by the listener; empty
  // without one.
  const QString& discFolderRoot() const { return discRoot_; }

 private:
  const Drive* find(QChar letter) const;
  QStringList mediaFoldersOf(const QByteArray& table) const;
  void placeMedia(const QStringList& folders);

  std::vector<Drive> drives_;
  QChar letter_;
  QString discRoot_;  // drive E's root, empty without one
  MountSource source_;
  QByteArray lastTable_;
};

// Name of a drive type code as the scan compares it ("CDROM" ...), taken
// from the code's first decimal digit; empty for an unknown code and for
// a code whose text does not begin with a digit.
QString driveTypeName(int32_t code);

// A folder's root text: absolute, ending in "/".
QString asRoot(const QString& folder);

}  // namespace jukebox
