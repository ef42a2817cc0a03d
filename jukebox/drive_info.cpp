/*
 * Presents this machine's mounts as drive letters: c is always the root file system, e the chosen
 * disc folder, and removable media take free letters from d to z. The constructor fixes c, sets e,
 * then reads the mount table through the injected source; refresh() re-reads it and re-places the
 * media only when its bytes changed, and setDiscFolder() re-places them against the last table
 * read. Queries go through find() on the letter last given to setDriveLetter(). driveTypeName()
 * turns a type code into the name the scan compares.
 */
#include "jukebox/drive_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

#include <sys/statvfs.h>

namespace jukebox {

namespace {

constexpr char16_t kSystemLetter = u'c';
constexpr char16_t kFirstMediumLetter = u'd';
constexpr char16_t kLastLetter = u'z';

// An unreadable table reads as empty bytes rather than failing.
QByteArray readThisMachinesMountTable() {
  QFile table(QStringLiteral("/proc/self/mounts"));
  return table.open(QIODevice::ReadOnly) ? table.readAll() : QByteArray();
}

}  // namespace

QString asRoot(const QString& folder) {
  const QString absolute = QDir(folder).absolutePath();
  return absolute.endsWith(u'/') ? absolute : absolute + u'/';
}

// Order matters: c exists before setDiscFolder() places media around it, and refresh() then reads
// the actual table. If that first read returns empty bytes, they equal the empty lastTable_ and no
// media are placed.
DriveInfo::DriveInfo(const QString& discFolder, MountSource source) : source_(std::move(source)) {
  drives_.push_back({kSystemLetter, kDriveFixed, QStringLiteral("/")});
  setDiscFolder(discFolder);
  refresh();
}

DriveInfo DriveInfo::ofThisMachine(const QString& discFolder) {
  return DriveInfo(discFolder, {readThisMachinesMountTable, kernelMarksRemovable, currentUserName()});
}

void DriveInfo::refresh() {
  // The fixed-set constructor leaves readTable empty, so its drives never change.
  if (!source_.readTable) return;
  QByteArray table = source_.readTable();
  // Identical bytes skip re-placement, so a quiet tick costs one read and moves no letter.
  if (table == lastTable_) return;
  lastTable_ = std::move(table);
  placeMedia(mediaFoldersOf(lastTable_));
}

void DriveInfo::setDiscFolder(const QString& folder) {
  discRoot_ = folder.isEmpty() ? QString() : asRoot(folder);
  // A medium that sat on e is erased too; its root is still in the table, so placeMedia() gives it
  // a free letter.
  std::erase_if(drives_, [](const Drive& drive) { return drive.letter == kDiscFolderLetter; });
  if (!discRoot_.isEmpty()) drives_.push_back({kDiscFolderLetter, kDriveCdrom, discRoot_});
  // Media drives are placed anew around the letter now taken or freed.
  if (source_.readTable) placeMedia(mediaFoldersOf(lastTable_));
}

void DriveInfo::placeMedia(const QStringList& folders) {
  std::vector<Drive> placed;
  QStringList roots;
  for (const QString& folder : folders) roots.append(asRoot(folder));
  // The system drive, drive E, and the media still mounted keep their letters.
  for (const Drive& drive : drives_) {
    const bool fixedLetter =
        drive.letter == kSystemLetter || (drive.letter == kDiscFolderLetter && drive.root == discRoot_);
    // The disc folder's root is excluded so that a mount which is also the disc folder is not
    // listed under two letters.
    const bool stillMounted = roots.contains(drive.root) && drive.root != discRoot_;
    if (fixedLetter || stillMounted) placed.push_back(drive);
  }
  // Drives whose root left the table are not copied into placed, which frees their letters for the
  // loop below.
  auto taken = [&placed](char16_t letter) {
    return std::any_of(placed.begin(), placed.end(),
                       [letter](const Drive& drive) { return drive.letter == letter; });
  };
  auto placedRoot = [&placed](const QString& root) {
    return std::any_of(placed.begin(), placed.end(),
                       [&root](const Drive& drive) { return drive.root == root; });
  };
  char16_t next = kFirstMediumLetter;
  for (const QString& root : roots) {
    // Skips roots already kept, the disc root on e, and a root listed twice in the table.
    if (placedRoot(root)) continue;
    while (next <= kLastLetter && taken(next)) ++next;
    // More new media than free letters: the rest get no letter. With c, d and e taken, the next
    // two new media get f and g.
    if (next > kLastLetter) break;
    placed.push_back({QChar(next), kDriveCdrom, root});
  }
  // Keeps drives() in letter order whatever order the drives were placed in.
  std::sort(placed.begin(), placed.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  drives_ = std::move(placed);
}

QStringList DriveInfo::mediaFoldersOf(const QByteArray& table) const {
  return mediaFolders(parseMountTable(table), source_.userName, source_.isRemovable);
}

const Drive* DriveInfo::find(QChar letter) const {
  for (const Drive& drive : drives_) {
    // Stored letters are lower case, so a query for 'D' finds d.
    if (drive.letter == letter.toLower()) return &drive;
  }
  return nullptr;
}

int32_t DriveInfo::driveTypeCode() const {
  const Drive* drive = find(letter_);
  // letter_ starts as a null QChar, which matches no drive, so before setDriveLetter() the code is
  // kDriveNoRoot.
  return drive ? drive->typeCode : kDriveNoRoot;
}

double DriveInfo::spaceFigure() const {
  const Drive* drive = find(letter_);
  if (!drive) return -1;
  const QFileInfo root(drive->root);
  if (!root.isDir() || !root.isReadable() || !root.isExecutable()) return -1;
  // One call on the mounted file system: the scan asks this of every
  // medium at every tick while it waits.
  struct statvfs storage {};
  if (statvfs(QFile::encodeName(drive->root).constData(), &storage) != 0) return -1;
  // Total size, not free space: f_blocks * f_frsize bytes, divided to whole megabytes, so 1000
  // blocks of 4096 bytes give 4,096,000 / 1,048,576 = 3.
  return static_cast<double>(storage.f_blocks * storage.f_frsize / (1024 * 1024));
}

QString DriveInfo::rootPath(QChar letter) const {
  const Drive* drive = find(letter);
  return drive ? drive->root : QString();
}

QString driveTypeName(int32_t code) {
  // Indexed by a code's first decimal digit: 5 gives "CDROM", and so does 52; 0 gives the empty
  // entry.
  static const std::array<const char*, 7> names{"",       "NONE",  "REMOVABLE", "FIXED",
                                                "REMOTE", "CDROM", "RAMDISK"};
  const QString text = QString::number(code);
  // A negative code's text begins with '-', so it has no name; digits 7 to 9 fall past the table
  // and give none either.
  if (!text[0].isDigit()) return QString();
  const int digit = text[0].digitValue();
  return digit < static_cast<int>(names.size()) ? QString::fromLatin1(names[digit]) : QString();
}

}  // namespace jukebox
