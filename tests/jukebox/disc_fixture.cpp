#include "disc_fixture.h"

#include <QFile>

#include "support/encoded_material.h"
#include "support/qt_program.h"

DiscFolder::DiscFolder(const QStringList& files, const QByteArray& catalogue, const QString& catalogueName) {
  // Any bytes will do, so long as there are some: the fake control does
  // not decode, but refuses an empty file as the engine does.
  for (const QString& name : files) write(name, "ID3");
  if (!catalogue.isNull()) write(catalogueName, catalogue);
}

void DiscFolder::write(const QString& name, const QByteArray& content) const {
  writeFile(folder.filePath(name), content);
}

bool makeTrack(const QString& path, const char* tone, int seconds, const QStringList& tagOptions) {
  return fixtures::encode_synthesized(
      path.toStdString(), 44100, 2, {"synth", std::to_string(seconds), "sine", tone},
      fixtures::commandLine("lame", QStringList{"--quiet", "-b", "128"} + tagOptions));
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<jukebox::Drive> drivesWith(const std::vector<std::pair<QChar, QString>>& cdromRoots) {
  static QTemporaryDir fixedDrive;
  std::vector<jukebox::Drive> drives{{u'c', jukebox::kDriveFixed, fixedDrive.path() + u'/'}};
  for (const auto& [letter, root] : cdromRoots) drives.push_back({letter, jukebox::kDriveCdrom, root});
  return drives;
}
