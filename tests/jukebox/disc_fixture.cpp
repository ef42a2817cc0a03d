#include "disc_fixture.h"

#include <QFile>

DiscFolder::DiscFolder(const QStringList& files, const QByteArray& catalogue,
                       const QString& catalogueName) {
  // Any content: the fake control does not decode.
  for (const QString& name : files) write(name, "ID3");
  if (!catalogue.isNull()) write(catalogueName, catalogue);
}

void DiscFolder::write(const QString& name, const QByteArray& content) const {
  QFile file(folder.filePath(name));
  file.open(QIODevice::WriteOnly);
  file.write(content);
}

std::vector<jukebox::Drive> drivesWith(const std::vector<std::pair<QChar, QString>>& cdromRoots) {
  static QTemporaryDir fixedDrive;
  std::vector<jukebox::Drive> drives{{u'c', jukebox::kDriveFixed, fixedDrive.path() + u'/'}};
  for (const auto& [letter, root] : cdromRoots) drives.push_back({letter, jukebox::kDriveCdrom, root});
  return drives;
}
