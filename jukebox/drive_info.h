// Drive letters over this machine's mounts, for the disc scan: the type
// code and space figure of a letter, and the root folder behind it.
#pragma once

#include <QChar>
#include <QString>

#include <cstdint>
#include <vector>

namespace jukebox {

// Drive type codes as the scan names them.
constexpr int32_t kDriveNoRoot = 1;
constexpr int32_t kDriveRemovable = 2;
constexpr int32_t kDriveFixed = 3;
constexpr int32_t kDriveRemote = 4;
constexpr int32_t kDriveCdrom = 5;
constexpr int32_t kDriveRamdisk = 6;

struct Drive {
  QChar letter;  // lower case
  int32_t typeCode = kDriveNoRoot;
  QString root;  // mount folder, ending in "/"
};

class DriveInfo {
 public:
  explicit DriveInfo(std::vector<Drive> drives) : drives_(std::move(drives)) {}

  // The drives of this machine: `discFolder`, when not empty, as CD-ROM
  // drive E; mounted optical media as CD-ROM drives from D on (E skipped
  // when taken); the root file system as fixed drive C.
  static DriveInfo ofThisMachine(const QString& discFolder);

  void setDriveLetter(QChar letter) { letter_ = letter.toLower(); }
  // kDriveNoRoot for a letter that names no drive.
  int32_t driveTypeCode() const;
  // Size of the drive in megabytes, or -1 when its root cannot be read.
  double spaceFigure() const;
  // The drive's root text, empty for a letter that names no drive.
  QString rootPath(QChar letter) const;

 private:
  const Drive* find(QChar letter) const;

  std::vector<Drive> drives_;
  QChar letter_;
};

// Name of a drive type code as the scan compares it ("CDROM" ...), taken
// from the code's first decimal digit; empty for an unknown code and for
// a code whose text does not begin with a digit.
QString driveTypeName(int32_t code);

}  // namespace jukebox
