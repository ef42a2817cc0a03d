#include "disc/track_tags.h"

#include <QFile>

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>

#include <vector>

namespace disc {

namespace {

// TagLib's notes on odd tags go nowhere: a tag it cannot read is a tag the
// file does not have.
class SilentTagLib : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

// The first value of `key` that is not blank, in the order of `tags`.
QString firstValue(const std::vector<TagLib::PropertyMap>& tags, const char* key) {
  for (const TagLib::PropertyMap& tag : tags) {
    const auto found = tag.find(key);
    if (found == tag.end()) continue;
    for (const TagLib::String& value : found->second) {
      const QString text = QString::fromStdWString(value.toWString()).trimmed();
      if (!text.isEmpty()) return text;
    }
  }
  return {};
}

// "3/12" and "3" both give 3.
int leadingNumber(const QString& value) { return value.section(u'/', 0, 0).trimmed().toInt(); }

}  // namespace

void silenceTagLib() {
  static SilentTagLib silent;
  // Once, before the first read, whichever thread reads first.
  static const bool silenced = (TagLib::setDebugListener(&silent), true);
  (void)silenced;
}

TrackTags trackTags(TagLib::MPEG::File& file) {
  // Each text from the first tag that has it: a tagger that wrote ID3v2
  // left the 30 Latin-1 characters of ID3v1 as a makeshift, and an ID3v2
  // tag without an artist may sit beside an older tag that names one.
  std::vector<TagLib::PropertyMap> tags;
  if (file.hasID3v2Tag()) tags.push_back(file.ID3v2Tag()->properties());
  if (file.hasAPETag()) tags.push_back(file.APETag()->properties());
  if (file.hasID3v1Tag()) tags.push_back(file.ID3v1Tag()->properties());
  TrackTags read;
  read.title = firstValue(tags, "TITLE");
  read.artist = firstValue(tags, "ARTIST");
  read.album = firstValue(tags, "ALBUM");
  read.albumArtist = firstValue(tags, "ALBUMARTIST");
  read.track = leadingNumber(firstValue(tags, "TRACKNUMBER"));
  read.discNumber = leadingNumber(firstValue(tags, "DISCNUMBER"));
  return read;
}

TrackTags readTrackTags(const QByteArray& localPath) {
  silenceTagLib();
  TagLib::FileStream stream(localPath.constData(), true);
  if (!stream.isOpen()) return {};
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid()) return {};
  return trackTags(file);
}

}  // namespace disc
