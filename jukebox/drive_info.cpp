#include "jukebox/drive_info.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <array>

namespace jukebox {

namespace {

QString asRoot(const QString& folder) {
  const QString absolute = QDir(folder).absolutePath();
  return absolute.endsWith(u'/') ? absolute : absolute + u'/';
}

bool isOpticalMedium(const QStorageInfo& volume) {
  const QByteArray type = volume.fileSystemType();
  return volume.device().startsWith("/dev/sr") || type == "iso9660" || type == "udf";
}

}  // namespace

DriveInfo DriveInfo::ofThisMachine(const QString& discFolder) {
  std::vector<Drive> drives{{u'c', kDriveFixed, QStringLiteral("/")}};
  if (!discFolder.isEmpty()) drives.push_back({u'e', kDriveCdrom, asRoot(discFolder)});
  char16_t next = u'd';
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!isOpticalMedium(volume)) continue;
    if (next == u'e' && !discFolder.isEmpty()) ++next;
    if (next > u'z') break;
    drives.push_back({QChar(next++), kDriveCdrom, asRoot(volume.rootPath())});
  }
  return DriveInfo(std::move(drives));
}

const Drive* DriveInfo::find(QChar letter) const {
  for (const Drive& drive : drives_) {
    if (drive.letter == letter.toLower()) return &drive;
  }
  return nullptr;
}

int32_t DriveInfo::driveTypeCode() const {
  const Drive* drive = find(letter_);
  return drive ? drive->typeCode : kDriveNoRoot;
}

double DriveInfo::spaceFigure() const {
  const Drive* drive = find(letter_);
  if (!drive) return -1;
  const QFileInfo root(drive->root);
  if (!root.isDir() || !root.isReadable() || !root.isExecutable()) return -1;
  const QStorageInfo storage(drive->root);
  if (!storage.isValid()) return -1;
  return static_cast<double>(storage.bytesTotal() / (1024 * 1024));
}

QString DriveInfo::rootPath(QChar letter) const {
  const Drive* drive = find(letter);
  return drive ? drive->root : QString();
}

QString driveTypeName(int32_t code) {
  static const std::array<const char*, 7> names{"",       "NONE",  "REMOVABLE", "FIXED",
                                                "REMOTE", "CDROM", "RAMDISK"};
  const QString text = QString::number(code);
  if (!text[0].isDigit()) return QString();
  const int digit = text[0].digitValue();
  return digit < static_cast<int>(names.size()) ? QString::fromLatin1(names[digit]) : QString();
}

}  // namespace jukebox
