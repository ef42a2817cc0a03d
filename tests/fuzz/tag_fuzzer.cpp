// Any bytes as a tagged MPEG file: every get, then one let whose field and
// text come from the input's first bytes. A let may fail; whatever it does,
// the bytes before the tag stay as they were and the tag reads back as
// written.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/call_failure.h"
#include "control/id3v1_tag.h"
#include "fuzz/memory_file.h"

namespace {

using pemraxctl::TagText;

constexpr size_t kTagSize = 128;
constexpr TagText kFields[] = {TagText::Songname, TagText::Artist, TagText::Album, TagText::Year,
                               TagText::Comment};

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemraxctl;
  if (size < 2) return 0;
  static MemoryFile file;
  // Byte 0 picks the let, byte 1 how many of the following bytes form its
  // text; the rest is the file.
  const uint8_t choice = data[0];
  const size_t text_length = std::min<size_t>(data[1] % 40, size - 2);
  const std::string text(reinterpret_cast<const char*>(data + 2), text_length);
  const uint8_t* content = data + 2 + text_length;
  const size_t content_size = size - 2 - text_length;
  file.assign(content, content_size);
  const std::string& path = file.path();

  bool had_tag = false;
  try {
    had_tag = tag_exists(path);
    for (TagText field : kFields) read_tag_text(path, field);
    read_tag_genre(path);
  } catch (const CallFailure&) {
    check(content_size < kTagSize);  // a readable file long enough for a tag always answers
    return 0;
  }

  const TagText field = kFields[choice % 5];
  const bool genre_let = choice >= 128;
  std::string expected;
  try {
    if (genre_let) {
      write_tag_genre(path, static_cast<int16_t>(choice - 128));
    } else {
      write_tag_text(path, field, text);
    }
  } catch (const CallFailure&) {
    std::abort();  // a readable, writable file long enough for a tag takes a let
  }

  const std::vector<uint8_t> after = file.content();
  const size_t kept = had_tag ? content_size - kTagSize : content_size;
  check(after.size() == kept + kTagSize);
  check(std::equal(content, content + kept, after.begin()));
  check(tag_exists(path));
  if (genre_let) {
    check(read_tag_genre(path) == choice - 128);
  } else {
    // Text of printable ISO-8859-1 characters without outer blanks reads back whole.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
    const size_t width = field == TagText::Year ? 4 : 30;
    if (plain) check(read_tag_text(path, field) == text.substr(0, width));
  }
  return 0;
}
