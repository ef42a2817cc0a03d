/*
 * Adds ReplayGain items to MPEG files through TagLib, appending one user-text frame per ID3v2 item
 * and one APE value per APE item, then saving only the tag kinds that received items. tagged_copy
 * copies a stream beside itself under a new name and tags the copy.
 */
#include "support/replay_gain_tags.h"

#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <filesystem>
#include <system_error>

namespace fixtures {

bool write_replay_gain(const std::string& path, const TagItems& id3v2, const TagItems& ape) {
  TagLib::MPEG::File file(path.c_str(), false);
  if (!file.isValid()) return false;
  for (const auto& [key, value] : id3v2) {
    auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    frame->setDescription(TagLib::String(key, TagLib::String::UTF8));
    frame->setText(TagLib::String(value, TagLib::String::UTF8));
    // ID3v2Tag(true) makes the tag when the file has none, and the tag takes ownership of each
    // frame added to it.
    file.ID3v2Tag(true)->addFrame(frame);
  }
  for (const auto& [key, value] : ape) file.APETag(true)->addValue(key, value);
  const int kinds =
      (id3v2.empty() ? 0 : TagLib::MPEG::File::ID3v2) | (ape.empty() ? 0 : TagLib::MPEG::File::APE);
  // With no items there is nothing to save, so the call succeeds; StripNone keeps any other tag
  // the file already holds.
  return kinds == 0 || file.save(kinds, TagLib::File::StripNone);
}

std::string tagged_copy(const std::string& source, const std::string& name, const TagItems& id3v2,
                        const TagItems& ape) {
  const std::string path = (std::filesystem::path(source).parent_path() / name).string();
  std::error_code error;
  std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing, error);
  if (error || !write_replay_gain(path, id3v2, ape)) return "";
  return path;
}

}  // namespace fixtures
