/*
 * Builds test fixtures: disc folders of placeholder files with an optional catalogue, MP3 tracks
 * from a synthesized sine encoded with lame, whole-file reads and writes, a drive list of one
 * fixed drive plus CD-ROM roots, and tags written into existing MP3 files through TagLib.
 * DiscFolder's files go through writeFile. writeTag saves only the tag kind asked for and strips
 * no other tag, so several kinds can be layered on one file by successive calls.
 */
#include "disc_fixture.h"

#include <QFile>

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "support/encoded_material.h"
#include "support/qt_program.h"

DiscFolder::DiscFolder(const QStringList& files, const QByteArray& catalogue, const QString& catalogueName) {
  // Any bytes will do, so long as there are some: the fake control does
  // not decode, but refuses an empty file as the engine does.
  for (const QString& name : files) write(name, "ID3");
  // A null array writes no catalogue, but an empty non-null one still writes an empty catalogue
  // file.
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
  // False also on a short write, when fewer bytes reach the file than were given.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<jukebox::Drive> drivesWith(const std::vector<std::pair<QChar, QString>>& cdromRoots) {
  // Static, so every call and every test shares one folder that lives until the process ends, and
  // drive C's root never changes between calls.
  static QTemporaryDir fixedDrive;
  std::vector<jukebox::Drive> drives{{u'c', jukebox::kDriveFixed, fixedDrive.path() + u'/'}};
  for (const auto& [letter, root] : cdromRoots) drives.push_back({letter, jukebox::kDriveCdrom, root});
  return drives;
}

namespace {

// Each tag holds what it is given, nothing copied from another.
constexpr TagLib::File::DuplicateTags kAsGiven = TagLib::File::DoNotDuplicate;

TagLib::String tagText(const QString& text) { return TagLib::String(text.toStdWString()); }

void addId3v2Text(TagLib::ID3v2::Tag& tag, const char* frameId, const QString& text,
                  TagLib::String::Type encoding) {
  // An empty text adds nothing and leaves any frame already under this id.
  if (text.isEmpty()) return;
  // Dropping earlier frames of this id leaves the tag with exactly one frame per id written.
  tag.removeFrames(frameId);
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(frameId, encoding);
  frame->setText(tagText(text));
  // The tag takes ownership of the frame and deletes it with itself.
  tag.addFrame(frame);
}

}  // namespace

bool writeTag(const QString& path, const WrittenTag& tag) {
  // False: audio properties are not read, since only tags are touched.
  TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
  // Checked before any tag is created, so nothing is changed in a file that cannot be saved.
  if (!file.isValid() || file.readOnly()) return false;
  switch (tag.kind) {
    case TagKind::Id3v23Utf16:
    case TagKind::Id3v24Utf8:
    case TagKind::Id3v23Latin1: {
      const TagLib::String::Type encoding = tag.kind == TagKind::Id3v23Utf16  ? TagLib::String::UTF16
                                            : tag.kind == TagKind::Id3v24Utf8 ? TagLib::String::UTF8
                                                                              : TagLib::String::Latin1;
      // Passing true creates the ID3v2 tag when the file has none.
      TagLib::ID3v2::Tag& id3v2 = *file.ID3v2Tag(true);
      addId3v2Text(id3v2, "TIT2", tag.title, encoding);
      addId3v2Text(id3v2, "TPE1", tag.artist, encoding);
      addId3v2Text(id3v2, "TALB", tag.album, encoding);
      addId3v2Text(id3v2, "TPE2", tag.albumArtist, encoding);
      addId3v2Text(id3v2, "TRCK", tag.track, encoding);
      addId3v2Text(id3v2, "TPOS", tag.disc, encoding);
      // Only the ID3v2 tag is saved and StripNone keeps the others; version 4 is used only for
      // Id3v24Utf8.
      return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                       tag.kind == TagKind::Id3v24Utf8 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3, kAsGiven);
    }
    case TagKind::Ape: {
      TagLib::APE::Tag& ape = *file.APETag(true);
      const std::pair<const char*, const QString*> items[] = {
          {"Title", &tag.title}, {"Artist", &tag.artist},
          {"Album", &tag.album}, {"Album Artist", &tag.albumArtist},
          {"Track", &tag.track}, {"Disc", &tag.disc}};
      for (const auto& [key, text] : items) {
        if (!text->isEmpty()) ape.addValue(key, tagText(*text));
      }
      return file.save(TagLib::MPEG::File::APE, TagLib::File::StripNone, TagLib::ID3v2::v4, kAsGiven);
    }
    case TagKind::Id3v1: {
      TagLib::ID3v1::Tag& id3v1 = *file.ID3v1Tag(true);
      id3v1.setTitle(tagText(tag.title));
      id3v1.setArtist(tagText(tag.artist));
      id3v1.setAlbum(tagText(tag.album));
      // toUInt gives 0 for an empty or non-numeric track, e.g. "3/12" becomes 0.
      id3v1.setTrack(tag.track.toUInt());
      return file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone, TagLib::ID3v2::v4, kAsGiven);
    }
  }
  // Reached only for a kind value outside the enum.
  return false;
}
