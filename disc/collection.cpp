/*
 * Gathers the MP3 files a disc is made from. readCollection walks each source folder through walk,
 * which lists a folder's entries by their raw byte names before going deeper. It then sorts each
 * source's finds by folder and then by file name, and drops any file already reached by another
 * path. Only after all sources are walked does it run the caller's check and readTags on each file
 * in turn, reporting progress. The tag and picture helpers open files through TagLib on read-only
 * streams, and imageExtension judges an image by its first bytes rather than its name.
 */
#include "disc/collection.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStringDecoder>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

#include "disc/track_tags.h"

namespace disc {

namespace {

// The tags are read through a stream opened for reading only: the sources
// are never written, whatever a library might decide to fix.
std::unique_ptr<TagLib::FileStream> openForReading(const QByteArray& localPath) {
  // The second argument opens the stream read-only; a file that cannot be opened yields nullptr,
  // which every caller treats as having no tags or picture.
  auto stream = std::make_unique<TagLib::FileStream>(localPath.constData(), true);
  if (!stream->isOpen()) return nullptr;
  return stream;
}

const TagLib::ID3v2::AttachedPictureFrame* chosenPicture(TagLib::MPEG::File& file) {
  if (!file.hasID3v2Tag()) return nullptr;
  const TagLib::ID3v2::FrameList& frames = file.ID3v2Tag()->frameListMap()["APIC"];
  const TagLib::ID3v2::AttachedPictureFrame* first = nullptr;
  for (const TagLib::ID3v2::Frame* frame : frames) {
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!picture) continue;
    // A front cover wins at once, wherever it stands among the APIC frames; failing that, the
    // first picture frame is kept, and frames that are not picture frames are skipped.
    if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) return picture;
    if (!first) first = picture;
  }
  return first;
}

QByteArray pictureBytes(const TagLib::ID3v2::AttachedPictureFrame& picture) {
  const TagLib::ByteVector data = picture.picture();
  return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

// Fills the tag fields of `file` in place; if the file cannot be opened or is not valid MPEG, they
// keep their empty defaults and readCollection still keeps the file.
void readTags(SourceFile& file) {
  silenceTagLib();
  const auto stream = openForReading(file.localPath);
  if (!stream) return;
  // Passing false for readProperties spares TagLib reading the audio properties; only the tags are
  // used.
  TagLib::MPEG::File mpeg(stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
  if (!mpeg.isValid()) return;
  const disc::TrackTags tags = disc::trackTags(mpeg);
  file.title = tags.title;
  file.artist = tags.artist;
  file.album = tags.album;
  file.albumArtist = tags.albumArtist;
  file.track = tags.track;
  file.discNumber = tags.discNumber;
  if (const auto* picture = chosenPicture(mpeg))
    file.pictureExtension = imageExtension(pictureBytes(*picture));
}

bool isMp3Name(const QString& name) { return name.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive); }

QCollator nameOrder() {
  // The C locale's collation is a plain comparison that knows no numbers;
  // without a locale of the user's, English rules serve.
  const QLocale system = QLocale::system();
  QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

struct FoundFile {
  QByteArray localPath;
  QString path;
};

// The MP3 files under a folder, by the bytes of their names. Hidden
// entries (a stick's trash folder among them) are passed over, and so are
// links to folders, which could lead round in a circle.
void walk(const QByteArray& folder, const QString& folderName, std::vector<FoundFile>& found) {
  DIR* directory = opendir(folder.constData());
  if (!directory) return;
  std::vector<std::pair<QByteArray, bool>> entries;  // name, is a folder
  // Entries are gathered and the folder closed before descending, so only one directory handle is
  // open at a time, however deep the tree.
  while (const dirent* entry = readdir(directory)) {
    const QByteArray name(entry->d_name);
    if (name.startsWith('.')) continue;
    const QByteArray path = (folder.endsWith('/') ? folder : folder + '/') + name;
    struct stat info {};
    // lstat does not follow links: a link to a folder reports itself as a link, so it is never
    // descended into, while a link named .mp3 is kept.
    if (lstat(path.constData(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      entries.emplace_back(name, true);
    } else if (isMp3Name(QString::fromLatin1(name)) && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
      entries.emplace_back(name, false);
    }
  }
  closedir(directory);
  const QByteArray folderBytes = folder.endsWith('/') ? folder : folder + '/';
  const QString folderText = folderName.endsWith(u'/') ? folderName : folderName + u'/';
  for (const auto& [name, isFolder] : entries) {
    const QString path = folderText + nameFromLocalBytes(name);
    if (isFolder) {
      walk(folderBytes + name, path, found);
    } else {
      found.push_back({folderBytes + name, path});
    }
  }
}

}  // namespace

// Matches the three-byte JPEG start-of-image marker or the eight-byte PNG signature; anything
// else, including a head shorter than these, yields an empty string.
QString imageExtension(const QByteArray& head) {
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
      // completeBaseName drops only the last suffix: "Cover.JPG" matches the stem cover, but
      // "cover.back.jpg" does not.
      if (info.completeBaseName().compare(QLatin1String(stem), Qt::CaseInsensitive) != 0) continue;
      QFile image(directory.filePath(name));
      // The first eight bytes must be JPEG or PNG, whatever the extension says; an unopenable file
      // or another format is passed over and the search goes on.
      if (image.open(QIODevice::ReadOnly) && !imageExtension(image.read(8)).isEmpty()) {
        return directory.filePath(name);
      }
    }
  }
  return QString();
}

Picture tagPicture(const QByteArray& localPath) {
  const auto stream = openForReading(localPath);
  if (!stream) return {};
  TagLib::MPEG::File mpeg(stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
  const auto* picture = mpeg.isValid() ? chosenPicture(mpeg) : nullptr;
  if (!picture) return {};
  Picture found{pictureBytes(*picture), QString()};
  found.extension = imageExtension(found.bytes);
  return found.extension.isEmpty() ? Picture{} : found;
}

QString nameFromLocalBytes(const QByteArray& bytes) {
  // A stateless decoder judges the whole name at once; any invalid sequence sends the whole name
  // to Latin-1, which cannot fail.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString name = utf8.decode(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : name;
}

Collection readCollection(const std::vector<Source>& sources, const FileCheck& check,
                          const ReadProgress& progress) {
  Collection collection;
  std::vector<SourceFile> candidates;
  QSet<QByteArray> seen;  // a file reached twice is taken once, as first reached
  const QCollator order = nameOrder();
  for (const Source& source : sources) {
    const QByteArray root = QFile::encodeName(source.path);
    std::vector<FoundFile> found;
    struct stat info {};
    // A source that is not a folder, or that stat cannot reach, becomes one entry with no name
    // check, and is left to check and readTags.
    if (stat(root.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
      walk(root, source.path, found);
      // Folder by folder, each in the order of its names as people read
      // them ("2 Song" before "10 Song").
      std::sort(found.begin(), found.end(), [&order](const FoundFile& a, const FoundFile& b) {
        const QFileInfo left(a.path), right(b.path);
        const int folders = order.compare(left.path(), right.path());
        return folders != 0 ? folders < 0 : order.compare(left.fileName(), right.fileName()) < 0;
      });
    } else {
      found.push_back({root, source.path});
    }
    for (const FoundFile& file : found) {
      char resolved[PATH_MAX];
      // realpath resolves links and relative parts, so a link and its target, or one file named by
      // two sources, share one identity; if it fails, the raw bytes serve as the identity.
      const QByteArray identity =
          realpath(file.localPath.constData(), resolved) ? QByteArray(resolved) : file.localPath;
      if (seen.contains(identity)) continue;
      seen.insert(identity);
      const QFileInfo names(file.path);
      SourceFile candidate;
      candidate.path = names.absoluteFilePath();
      candidate.localPath = file.localPath;
      candidate.folder = names.absolutePath();
      candidate.fileName = names.fileName();
      candidate.single = source.singles;
      // This stat follows links, so a linked file counts its target's size; the size is 0 when the
      // file cannot be reached.
      candidate.bytes = stat(file.localPath.constData(), &info) == 0 ? info.st_size : 0;
      candidates.push_back(std::move(candidate));
    }
  }
  const int total = static_cast<int>(candidates.size());
  for (int i = 0; i < total; ++i) {
    SourceFile& file = candidates[i];
    // check may fill fields of the file, such as its length, before the tags are read; a refusal
    // puts the path and reason in unplayable instead.
    const std::optional<QString> refused = check ? check(file) : std::nullopt;
    if (refused) {
      collection.unplayable.append(file.path + QStringLiteral(": ") + *refused);
    } else {
      readTags(file);
      collection.files.push_back(std::move(file));
    }
    // A false from progress stops at once: files not yet reached end up in neither files nor
    // unplayable.
    if (progress && !progress(i + 1, total)) break;
  }
  return collection;
}

}  // namespace disc
