#include "control/id3v1_tag.h"

#include <QString>

#include <array>
#include <cstring>
#include <memory>

#include "control/call_failure.h"
#include "platform/named_file.h"

namespace pemraxctl {

namespace {

constexpr size_t kTagSize = 128;
constexpr std::string_view kMarker = "TAG";
constexpr size_t kGenreOffset = 127;

struct FieldPlace {
  size_t offset;
  size_t width;
};

constexpr FieldPlace place_of(TagText field) {
  switch (field) {
    case TagText::Songname: return {3, 30};
    case TagText::Artist: return {33, 30};
    case TagText::Album: return {63, 30};
    case TagText::Year: return {93, 4};
    case TagText::Comment: return {97, 30};
  }
  return {3, 30};
}

[[noreturn]] void fail_with(platform::FileError error) {
  switch (error) {
    case platform::FileError::NotFound: fail(pemrax::kErrorFileNotFound);
    case platform::FileError::AccessDenied: fail(pemrax::kErrorPathFileAccess);
    case platform::FileError::NoSpace: fail(kErrorDiskFull);
    default: fail(kErrorDeviceIo);
  }
}

// The file, open, with its tag record as read: all zero bytes but what the
// file holds when it has a tag.
struct TaggedFile {
  std::unique_ptr<platform::NamedFile> file;
  int64_t tag_offset = 0;  // where the tag stands or would stand: the old length when it is new
  bool has_tag = false;
  std::array<char, kTagSize> on_disk{};  // the tag as read, for undoing a failed rewrite
  std::array<char, kTagSize> record{};
};

TaggedFile open_tagged(const std::string& path, platform::FileAccess access) {
  TaggedFile tagged;
  platform::FileError error;
  tagged.file = platform::NamedFile::open(path, access, error);
  if (!tagged.file) fail_with(error);
  int64_t length = tagged.file->length();
  if (length < 0) fail(kErrorDeviceIo);
  // A file shorter than a tag has no place for one: the call fails.
  if (length < static_cast<int64_t>(kTagSize)) fail(kErrorBadRecordNumber);
  tagged.tag_offset = length - static_cast<int64_t>(kTagSize);
  std::array<char, kTagSize> bytes{};
  if (platform::FileError e = tagged.file->read_at(tagged.tag_offset, bytes.data(), kTagSize);
      e != platform::FileError::None) {
    fail_with(e);
  }
  tagged.has_tag = std::string_view(bytes.data(), kMarker.size()) == kMarker;
  if (tagged.has_tag) {
    tagged.on_disk = bytes;
    tagged.record = bytes;
  } else {
    tagged.tag_offset = length;
  }
  return tagged;
}

std::string latin1_to_host(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// Characters outside ISO-8859-1 become '?'.
std::string host_to_latin1(const std::string& text) {
  return QString::fromStdString(text).toLatin1().toStdString();
}

// Puts back what a write that failed part-way changed: a new tag's bytes
// are cut off again, an old tag's overwritten bytes are written back. The
// bytes the failed write could not place are the ones this write need not
// place either, so it succeeds where the first one stopped.
platform::FileError undo_partial_write(TaggedFile& tagged, size_t landed) {
  if (!tagged.has_tag) return tagged.file->truncate(tagged.tag_offset);
  return tagged.file->write_at(tagged.tag_offset, tagged.on_disk.data(), landed);
}

// Writes the whole record, or on failure leaves the file as it was.
void write_record(TaggedFile& tagged) {
  std::memcpy(tagged.record.data(), kMarker.data(), kMarker.size());
  size_t landed = 0;
  if (platform::FileError e =
          tagged.file->write_at(tagged.tag_offset, tagged.record.data(), kTagSize, &landed);
      e != platform::FileError::None) {
    if (undo_partial_write(tagged, landed) != platform::FileError::None) {
      fail(kErrorDeviceIo,
           std::string(standard_error_text(kErrorDeviceIo)) + ": the tag was written only in part");
    }
    fail_with(e);
  }
  if (platform::FileError e = tagged.file->close(); e != platform::FileError::None) fail_with(e);
}

}  // namespace

std::string clean_tag_text(const std::string& bytes) {
  auto trim = [](const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
  };
  std::string kept;
  for (char c : trim(bytes)) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code <= 254) kept += c;
  }
  return trim(kept);
}

bool tag_exists(const std::string& path) { return open_tagged(path, platform::FileAccess::Read).has_tag; }

std::string read_tag_text(const std::string& path, TagText field) {
  TaggedFile tagged = open_tagged(path, platform::FileAccess::Read);
  if (!tagged.has_tag) return {};
  FieldPlace place = place_of(field);
  return latin1_to_host(clean_tag_text(std::string(tagged.record.data() + place.offset, place.width)));
}

int16_t read_tag_genre(const std::string& path) {
  TaggedFile tagged = open_tagged(path, platform::FileAccess::Read);
  return tagged.has_tag ? static_cast<unsigned char>(tagged.record[kGenreOffset]) : 0;
}

void write_tag_text(const std::string& path, TagText field, const std::string& text) {
  TaggedFile tagged = open_tagged(path, platform::FileAccess::ReadWrite);
  FieldPlace place = place_of(field);
  std::string bytes = host_to_latin1(text);
  bytes.resize(place.width, ' ');
  std::memcpy(tagged.record.data() + place.offset, bytes.data(), place.width);
  write_record(tagged);
}

void write_tag_genre(const std::string& path, int16_t genre) {
  if (genre < 0 || genre > 255) fail(pemrax::kErrorInvalidArgument);
  TaggedFile tagged = open_tagged(path, platform::FileAccess::ReadWrite);
  tagged.record[kGenreOffset] = static_cast<char>(genre);
  write_record(tagged);
}

}  // namespace pemraxctl
