/*
 * Turns the kernel's mount table text into Mount entries and picks out the folders of optical and
 * removable media. parseMountTable splits lines into fields and undoes octal escapes in the device
 * and mount point. mediaFolders then accepts an entry when it is optical by device or file system,
 * mounted below the user's media folders, or passes the given removable test, which
 * kernelMarksRemovable answers from sysfs. currentUserName supplies the name the folder test
 * needs.
 */
#include "jukebox/mount_table.h"

#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace jukebox {

namespace {

// The mount table writes blank, tab, line end and backslash in a mount
// point as a backslash and three octal digits.
QString unescapeMountField(const QByteArray& field) {
  QByteArray plain;
  plain.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    auto digit = [&](qsizetype at, char highest) { return field[at] >= '0' && field[at] <= highest; };
    // Only \0xx to \3xx with three octal digits count, so the value fits a byte: "\040" is 0*64 +
    // 4*8 + 0 = 32, a blank. A backslash without such digits is kept as it is.
    const bool octal = field[i] == '\\' && i + 3 < field.size() && digit(i + 1, '3') && digit(i + 2, '7') &&
                       digit(i + 3, '7');
    if (octal) {
      plain += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      plain += field[i];
    }
  }
  return QString::fromLocal8Bit(plain);
}

bool isOptical(const Mount& mount) {
  return mount.device.startsWith(QStringLiteral("/dev/sr")) || mount.fileSystem == u"iso9660" ||
         mount.fileSystem == u"udf";
}

bool isUnder(const QString& folder, const QString& parent) {
  // Must be strictly longer, so the user's media folder itself does not count, only folders below
  // it; the trailing "/" on parent keeps "/media/USER2/x" from matching user USER.
  return folder.size() > parent.size() && folder.startsWith(parent);
}

QByteArray firstLine(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
}

}  // namespace

std::vector<Mount> parseMountTable(const QByteArray& table) {
  std::vector<Mount> mounts;
  for (const QByteArray& line : table.split('\n')) {
    // simplified() collapses runs of blanks and tabs, so fields split on single blanks; escaped
    // blanks inside a field are still "\040" at this point and survive the split.
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 3) continue;
    mounts.push_back(
        {unescapeMountField(fields[0]), unescapeMountField(fields[1]), QString::fromLatin1(fields[2])});
  }
  return mounts;
}

bool kernelMarksRemovable(const QString& device) {
  if (!device.startsWith(QStringLiteral("/dev/"))) return false;
  // /dev/disk/by-label/... and the like lead to the device's own name.
  const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
  if (name.isEmpty()) return false;
  const QString entry = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
  if (entry.isEmpty()) return false;
  // A partition's entry lies inside its disk's, which holds the mark.
  const bool partition = QFileInfo::exists(entry + QStringLiteral("/partition"));
  // For a partition entry such as .../sdb/sdb1, the parent folder .../sdb holds the disk's
  // removable file.
  const QString disk = partition ? QFileInfo(entry).path() : entry;
  return firstLine(disk + QStringLiteral("/removable")) == "1";
}

QStringList mediaFolders(const std::vector<Mount>& mounts, const QString& userName,
                         const RemovableTest& isRemovable) {
  const QStringList userFolders{QStringLiteral("/run/media/") + userName + u'/',
                                QStringLiteral("/media/") + userName + u'/'};
  QStringList folders;
  for (const Mount& mount : mounts) {
    const bool mediaFolder = !userName.isEmpty() &&
                             (isUnder(mount.folder, userFolders[0]) || isUnder(mount.folder, userFolders[1]));
    const bool medium = isOptical(mount) || mediaFolder || (isRemovable && isRemovable(mount.device));
    // A folder listed twice in the table keeps only its first place.
    if (medium && !folders.contains(mount.folder)) folders.append(mount.folder);
  }
  return folders;
}

QString currentUserName() {
  const passwd* entry = getpwuid(geteuid());
  // Falls back to the USER environment variable when the password database has no name for the
  // effective uid.
  return entry && entry->pw_name ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
}

}  // namespace jukebox
