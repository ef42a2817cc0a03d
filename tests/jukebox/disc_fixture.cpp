#include "disc_fixture.h"

#include <QFile>

DiscFolder::DiscFolder(const QStringList& files, const QByteArray& catalogue,
                       const QString& catalogueName) {
  for (const QString& name : files) {
    QFile file(folder.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write("ID3");  // any content: the fake control does not decode
  }
  if (!catalogue.isNull()) {
    QFile file(folder.filePath(catalogueName));
    file.open(QIODevice::WriteOnly);
    file.write(catalogue);
  }
}

std::vector<jukebox::Drive> drivesWith(const std::vector<std::pair<QChar, QString>>& cdromRoots) {
  static QTemporaryDir fixedDrive;
  std::vector<jukebox::Drive> drives{{u'c', jukebox::kDriveFixed, fixedDrive.path() + u'/'}};
  for (const auto& [letter, root] : cdromRoots) drives.push_back({letter, jukebox::kDriveCdrom, root});
  return drives;
}
