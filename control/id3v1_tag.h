// The ID3v1 tag: the last 128 bytes of an MPEG audio file. Every call opens
// the file, does its work and closes it, so a tag changed by another
// program is seen at the next call. Gets open the file read-only, lets
// read-write; no call creates a file. Failures throw CallFailure.
#pragma once

#include <cstdint>
#include <string>

namespace pemraxctl {

enum class TagText { Songname, Artist, Album, Year, Comment };

bool tag_exists(const std::string& path);
// The field's text without surrounding blanks and unprintable bytes; empty
// when the file has no tag.
std::string read_tag_text(const std::string& path, TagText field);
// The genre byte, 0 when the file has no tag.
int16_t read_tag_genre(const std::string& path);

// Rewrites the whole tag with one field changed, or appends a new tag whose
// other fields are zero bytes. Text is blank-filled or cut to the field.
void write_tag_text(const std::string& path, TagText field, const std::string& text);
// `genre` must lie from 0 to 255 (checked before the file is opened).
void write_tag_genre(const std::string& path, int16_t genre);

// A field's bytes as a get returns them: blanks trimmed, bytes below 32 and
// 255 dropped, blanks trimmed again.
std::string clean_tag_text(const std::string& bytes);

}  // namespace pemraxctl
