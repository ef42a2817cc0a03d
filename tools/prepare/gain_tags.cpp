#include "tools/prepare/gain_tags.h"

#include <QFile>

#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace prepare {

namespace {

const char kPrefix[] = "REPLAYGAIN_";
const char kTrackGain[] = "REPLAYGAIN_TRACK_GAIN";
const char kTrackPeak[] = "REPLAYGAIN_TRACK_PEAK";
const char kAlbumGain[] = "REPLAYGAIN_ALBUM_GAIN";
const char kAlbumPeak[] = "REPLAYGAIN_ALBUM_PEAK";

// Taggers differ in the names' case; readers compare them without it.
bool isGainName(const TagLib::String& name) {
  return name.upper() == kTrackGain || name.upper() == kAlbumGain;
}
bool isReplayGainName(const TagLib::String& name) { return name.upper().startsWith(kPrefix); }

std::vector<TagLib::ID3v2::UserTextIdentificationFrame*> userTexts(TagLib::ID3v2::Tag& tag) {
  std::vector<TagLib::ID3v2::UserTextIdentificationFrame*> found;
  for (TagLib::ID3v2::Frame* frame : tag.frameListMap()["TXXX"]) {
    if (auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) found.push_back(text);
  }
  return found;
}

bool apeCarries(TagLib::APE::Tag& tag) {
  for (const auto& item : tag.itemListMap()) {
    if (isGainName(item.first)) return true;
  }
  return false;
}

// The items the tags are to hold, in the order taggers write them.
std::vector<std::pair<const char*, QString>> gainItems(const GainTags& tags) {
  std::vector<std::pair<const char*, QString>> items;
  if (tags.trackGain) items.emplace_back(kTrackGain, gainText(*tags.trackGain));
  if (tags.trackPeak) items.emplace_back(kTrackPeak, peakText(*tags.trackPeak));
  if (tags.albumGain) items.emplace_back(kAlbumGain, gainText(*tags.albumGain));
  if (tags.albumPeak) items.emplace_back(kAlbumPeak, peakText(*tags.albumPeak));
  return items;
}

// Puts `items` into the ID3v2 tag in place of its ReplayGain items, and
// gives the version to write it in: a tag of version 2.3 stays one, for
// the players that read no other.
TagLib::ID3v2::Version putGainItems(TagLib::ID3v2::Tag& id3, bool read,
                                    const std::vector<std::pair<const char*, QString>>& items) {
  for (auto* text : userTexts(id3)) {
    if (isReplayGainName(text->description())) id3.removeFrame(text);
  }
  for (const auto& [name, value] : items) {
    id3.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
        name, TagLib::StringList(TagLib::String(value.toStdString())), TagLib::String::Latin1));
  }
  return read && id3.header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
}

}  // namespace

std::optional<TagHead> gainTagHead(const QByteArray& localSource, const GainTags& tags) {
  TagLib::FileStream stream(localSource.constData(), true);
  if (!stream.isOpen()) return std::nullopt;
  TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!mpeg.isValid() || (mpeg.hasAPETag() && apeCarries(*mpeg.APETag()))) return std::nullopt;
  // Only a tag at the very start is taken for the file's: that is where
  // the engine and the players look first.
  stream.seek(0);
  const bool leading = stream.readBlock(3) == TagLib::ByteVector("ID3", 3);
  auto id3 =
      leading ? std::make_unique<TagLib::ID3v2::Tag>(&mpeg, 0) : std::make_unique<TagLib::ID3v2::Tag>();
  TagHead head;
  head.replaces = leading ? id3->header()->completeTagSize() : 0;
  if (head.replaces > stream.length()) return std::nullopt;
  const TagLib::ByteVector rendered = id3->render(putGainItems(*id3, leading, gainItems(tags)));
  head.bytes = QByteArray(rendered.data(), static_cast<qsizetype>(rendered.size()));
  return head;
}

QString gainText(double gain) {
  // No "-0.00 dB" for a track already at the reference.
  const double rounded = std::round(gain * 100.0) / 100.0;
  return QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 2) + QStringLiteral(" dB");
}

QString peakText(double peak) { return QString::number(peak, 'f', 6); }

bool carriesGainTags(const QByteArray& localPath) {
  TagLib::FileStream stream(localPath.constData(), true);
  if (!stream.isOpen()) return false;
  TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!mpeg.isValid()) return false;
  if (mpeg.hasID3v2Tag()) {
    for (const auto* text : userTexts(*mpeg.ID3v2Tag())) {
      if (isGainName(text->description())) return true;
    }
  }
  return mpeg.hasAPETag() && apeCarries(*mpeg.APETag());
}

bool writeGainTags(const QString& path, const GainTags& tags, QString& error) {
  TagLib::MPEG::File mpeg(QFile::encodeName(path).constData(), false);
  if (!mpeg.isValid() || mpeg.readOnly()) {
    error = QStringLiteral("cannot write the ReplayGain tags into ") + path;
    return false;
  }
  const bool hadId3v2 = mpeg.hasID3v2Tag();
  const auto items = gainItems(tags);
  const TagLib::ID3v2::Version version = putGainItems(*mpeg.ID3v2Tag(true), hadId3v2, items);
  int kinds = TagLib::MPEG::File::ID3v2;
  // An APE tag that said otherwise would be believed by some players.
  if (mpeg.hasAPETag()) {
    TagLib::APE::Tag& ape = *mpeg.APETag();
    std::vector<TagLib::String> stale;
    for (const auto& item : ape.itemListMap()) {
      if (isReplayGainName(item.first)) stale.push_back(item.first);
    }
    for (const TagLib::String& key : stale) ape.removeItem(key);
    for (const auto& [name, value] : items) ape.addValue(name, TagLib::String(value.toStdString()), true);
    kinds |= TagLib::MPEG::File::APE;
  }
  if (!mpeg.save(kinds, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate)) {
    error = QStringLiteral("cannot write the ReplayGain tags into ") + path;
    return false;
  }
  return true;
}

}  // namespace prepare
