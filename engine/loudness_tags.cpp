// The ReplayGain tags, read through TagLib from a handle of the engine's
// own file layer, so that the file stays held by its name as for the
// decoder (a disc can still be taken out).
#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>

#include <memory>
#include <string>

#include "engine/loudness.h"
#include "platform/file.h"

namespace engine {

namespace {

// A read-only TagLib stream over a handle of our file layer.
class FileStream final : public TagLib::IOStream {
 public:
  explicit FileStream(platform::File& file) : file_(file) {}

  TagLib::FileName name() const override { return ""; }
  TagLib::ByteVector readBlock(unsigned long length) override {
    TagLib::ByteVector block(static_cast<unsigned int>(length), 0);
    const int32_t got = file_.read(block.data(), static_cast<int32_t>(length));
    block.resize(got > 0 ? static_cast<unsigned int>(got) : 0);
    return block;
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position position) override {
    const platform::SeekOrigin origin = position == Beginning ? platform::SeekOrigin::Begin
                                        : position == Current ? platform::SeekOrigin::Current
                                                              : platform::SeekOrigin::End;
    file_.seek(offset, origin);
  }
  long tell() const override { return static_cast<long>(file_.position()); }
  long length() override { return static_cast<long>(file_.length()); }
  void truncate(long) override {}

 private:
  platform::File& file_;
};

enum class Field { TrackGain, TrackPeak, AlbumGain, AlbumPeak, None };

Field field_named(const TagLib::String& key) {
  const TagLib::String upper = key.upper();
  if (upper == "REPLAYGAIN_TRACK_GAIN") return Field::TrackGain;
  if (upper == "REPLAYGAIN_TRACK_PEAK") return Field::TrackPeak;
  if (upper == "REPLAYGAIN_ALBUM_GAIN") return Field::AlbumGain;
  if (upper == "REPLAYGAIN_ALBUM_PEAK") return Field::AlbumPeak;
  return Field::None;
}

// Takes a value into the tags, unless an earlier tag gave it already.
void take(LoudnessTags& tags, Field field, const TagLib::String& value) {
  const std::string text = value.to8Bit(true);
  auto keep = [](std::optional<double>& slot, std::optional<double> parsed) {
    if (!slot) slot = parsed;
  };
  switch (field) {
    case Field::TrackGain: keep(tags.track_gain_db, parse_gain_db(text)); break;
    case Field::TrackPeak: keep(tags.track_peak, parse_peak(text)); break;
    case Field::AlbumGain: keep(tags.album_gain_db, parse_gain_db(text)); break;
    case Field::AlbumPeak: keep(tags.album_peak, parse_peak(text)); break;
    case Field::None: break;
  }
}

}  // namespace

LoudnessTags read_loudness_tags(const platform::File& file) {
  LoudnessTags tags;
  std::unique_ptr<platform::File> handle = file.duplicate();
  if (!handle || handle->length() <= 0) return tags;
  FileStream stream(*handle);
  TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (mpeg.hasID3v2Tag()) {
    for (const TagLib::ID3v2::Frame* frame : mpeg.ID3v2Tag()->frameList("TXXX")) {
      const auto* text = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
      if (!text || text->fieldList().size() < 2) continue;
      // The first field is the description; the value follows it.
      take(tags, field_named(text->description()), text->fieldList()[1]);
    }
  }
  if (mpeg.hasAPETag()) {
    for (const auto& [key, item] : mpeg.APETag()->itemListMap())
      take(tags, field_named(key), item.toString());
  }
  return tags;
}

}  // namespace engine
