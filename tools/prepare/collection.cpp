/*
 * Collects the MP3 files under a list of sources and checks each one. readCollection takes every
 * MP3 under a source folder, sorted folder by folder in natural name order, or a named file as it
 * is, and drops any file already reached. It then runs checkStream on each candidate: a playable
 * file gets its length and, through readTags, its tags, and any other file goes to the unplayable
 * list with its reason. TagLib is used only through read-only streams with its debug output
 * silenced. folderCover and tagPicture look for cover images and accept only what imageExtension
 * recognises as JPEG or PNG.
 */
#include "tools/prepare/collection.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>

#include <algorithm>
#include <memory>

#include "disc/track_tags.h"
#include "tools/prepare/stream_check.h"

namespace prepare {

namespace {

// TagLib's notes on odd tags go nowhere: a tag it cannot read is a tag the
// file does not have, and the listing says what matters.
class SilentTagLib : public TagLib::DebugListener {
 public:
  // Messages are dropped, not printed.
  void printMessage(const TagLib::String&) override {}
};

// The tags are read through a stream opened for reading only: the sources
// are never written, whatever a library might decide to fix.
std::unique_ptr<TagLib::FileStream> openForReading(const QString& path) {
  // The second argument opens the stream read-only; the path is encoded for the local file system.
  auto stream = std::make_unique<TagLib::FileStream>(QFile::encodeName(path).constData(), true);
  if (!stream->isOpen()) return nullptr;
  return stream;
}

// A front cover wins; otherwise the first picture frame, and null when there is no ID3v2 tag or no
// picture.
const TagLib::ID3v2::AttachedPictureFrame* chosenPicture(TagLib::MPEG::File& file) {
  if (!file.hasID3v2Tag()) return nullptr;
  const TagLib::ID3v2::FrameList& frames = file.ID3v2Tag()->frameListMap()["APIC"];
  const TagLib::ID3v2::AttachedPictureFrame* first = nullptr;
  for (const TagLib::ID3v2::Frame* frame : frames) {
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!picture) continue;
    if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) return picture;
    if (!first) first = picture;
  }
  return first;
}

QByteArray pictureBytes(const TagLib::ID3v2::AttachedPictureFrame& picture) {
  const TagLib::ByteVector data = picture.picture();
  return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

// Any failure to open or parse leaves the tag fields at their defaults, and the file is still
// kept.
void readTags(SourceFile& file) {
  static SilentTagLib silent;
  // The listener is global to TagLib, so it is set again on every call.
  TagLib::setDebugListener(&silent);
  const auto stream = openForReading(file.path);
  if (!stream) return;
  // Audio properties are not read here; the length comes from checkStream.
  TagLib::MPEG::File mpeg(stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
  if (!mpeg.isValid()) return;
  const disc::TrackTags tags = disc::trackTags(mpeg);
  file.title = tags.title;
  file.artist = tags.artist;
  file.album = tags.album;
  file.albumArtist = tags.albumArtist;
  file.track = tags.track;
  file.discNumber = tags.discNumber;
  // Only the extension is stored; a picture that is neither JPEG nor PNG leaves it empty.
  if (const auto* picture = chosenPicture(mpeg))
    file.pictureExtension = imageExtension(pictureBytes(*picture));
}

bool isMp3Name(const QString& name) { return name.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive); }

QCollator nameOrder() {
  // The C locale's collation is a plain comparison that knows no numbers;
  // without a locale of the user's, English rules serve.
  const QLocale system = QLocale::system();
  // Numeric mode puts "2 Song" before "10 Song"; case is ignored.
  QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

}  // namespace

QString imageExtension(const QByteArray& head) {
  // The JPEG start-of-image marker, and below it the 8-byte PNG signature; anything else gives "".
  if (head.startsWith("\xFF\xD8\xFF")) return QStringLiteral("jpg");
  if (head.startsWith("\x89PNG\r\n\x1A\n")) return QStringLiteral("png");
  return QString();
}

QString folderCover(const QString& folder) {
  const QDir directory(folder);
  const QStringList names = directory.entryList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
  // The names collections use for the front cover, the likeliest first.
  for (const char* stem : {"cover", "folder", "front", "album"}) {
    for (const QString& name : names) {
      const QFileInfo info(name);
      if (info.completeBaseName().compare(QLatin1String(stem), Qt::CaseInsensitive) != 0) continue;
      QFile image(directory.filePath(name));
      if (image.open(QIODevice::ReadOnly) && !imageExtension(image.read(8)).isEmpty()) {
        return directory.filePath(name);
      }
    }
  }
  return QString();
}

Picture tagPicture(const QString& path) {
  const auto stream = openForReading(path);
  if (!stream) return {};
  TagLib::MPEG::File mpeg(stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
  const auto* picture = mpeg.isValid() ? chosenPicture(mpeg) : nullptr;
  if (!picture) return {};
  Picture found{pictureBytes(*picture), QString()};
  found.extension = imageExtension(found.bytes);
  // Empty as well when the tag's picture is neither JPEG nor PNG.
  return found.extension.isEmpty() ? Picture{} : found;
}

Collection readCollection(const std::vector<Source>& sources,
                          const std::function<void(int done, int total)>& checked) {
  Collection collection;
  std::vector<SourceFile> candidates;
  QSet<QString> seen;  // a file reached twice is taken once, as first reached
  const QCollator order = nameOrder();
  for (const Source& source : sources) {
    const QFileInfo info(source.path);
    QStringList paths;
    if (info.isDir()) {
      QDirIterator walk(source.path, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
      while (walk.hasNext()) {
        const QString path = walk.next();
        // Inside a folder only ".mp3" names count, with letter case ignored.
        if (isMp3Name(path)) paths.append(path);
      }
      // Folder by folder, each in the order of its names as people read
      // them ("2 Song" before "10 Song").
      std::sort(paths.begin(), paths.end(), [&order](const QString& a, const QString& b) {
        const QFileInfo left(a), right(b);
        // Folders are compared first, so each folder's files stay together.
        const int folders = order.compare(left.path(), right.path());
        return folders != 0 ? folders < 0 : order.compare(left.fileName(), right.fileName()) < 0;
      });
    } else {
      // A file named as a source is taken whatever its ending.
      paths.append(source.path);
    }
    for (const QString& path : paths) {
      const QFileInfo file(path);
      // The canonical path lets the same file reached through two sources or a link be taken once.
      if (seen.contains(file.canonicalFilePath())) continue;
      seen.insert(file.canonicalFilePath());
      SourceFile found;
      found.path = file.absoluteFilePath();
      found.folder = file.absolutePath();
      found.fileName = file.fileName();
      found.single = source.singles;
      found.bytes = file.size();
      candidates.push_back(std::move(found));
    }
  }
  // The total counts candidates after duplicates are dropped; `checked` gets (i + 1, total) once
  // per candidate.
  const int total = static_cast<int>(candidates.size());
  for (int i = 0; i < total; ++i) {
    SourceFile& file = candidates[i];
    const StreamCheck check = checkStream(file.path);
    if (check.playable) {
      file.seconds = check.seconds;
      readTags(file);
      collection.files.push_back(std::move(file));
    } else {
      collection.unplayable.append(file.path + QStringLiteral(": ") + check.reason);
    }
    if (checked) checked(i + 1, total);
  }
  return collection;
}

}  // namespace prepare
