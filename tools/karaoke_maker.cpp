// zarnel-play --make-karaoke: a syllable file from a plain text of timed
// syllables.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/display_player.h"

namespace zarnel_play {

namespace {

// The display reads texts of up to 31 bytes.
constexpr size_t kLongestSyllable = 31;
// Bytes before the record count; the display does not read them.
constexpr size_t kLeadingBytes = 10;

struct TimedSyllable {
  uint32_t time;
  std::string text;
};

void put_little_endian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// "TIME TEXT" with TIME in samples and exactly one blank after it; TEXT
// runs to the end of the line and may hold blanks of its own.
bool parse_line(const std::string& line, TimedSyllable& syllable, std::string& why) {
  size_t blank = line.find(' ');
  if (blank == 0 || blank == std::string::npos) {
    why = "expected a time in samples, one blank, then the syllable";
    return false;
  }
  std::string time = line.substr(0, blank);
  if (time.find_first_not_of("0123456789") != std::string::npos) {
    why = "the time is not a whole number of samples";
    return false;
  }
  errno = 0;
  unsigned long long value = std::strtoull(time.c_str(), nullptr, 10);
  if (errno != 0 || value > UINT32_MAX) {
    why = "the time is too large";
    return false;
  }
  syllable = {static_cast<uint32_t>(value), line.substr(blank + 1)};
  if (syllable.text.size() > kLongestSyllable) {
    why = "a syllable holds at most 31 bytes";
    return false;
  }
  return true;
}

}  // namespace

int make_karaoke(const std::string& text_path, const std::string& out_path) {
  std::ifstream in(text_path);
  if (!in) {
    std::fprintf(stderr, "zarnel-play: %s: cannot open the file\n", text_path.c_str());
    return 1;
  }
  std::vector<TimedSyllable> syllables;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    TimedSyllable syllable;
    std::string why;
    if (!parse_line(line, syllable, why)) {
      std::fprintf(stderr, "zarnel-play: %s:%d: %s\n", text_path.c_str(), number, why.c_str());
      return 1;
    }
    syllables.push_back(std::move(syllable));
  }
  std::vector<uint8_t> bytes(kLeadingBytes, 0);
  put_little_endian(bytes, static_cast<uint32_t>(syllables.size()), 4);
  put_little_endian(bytes, 0, 2);  // no block before the records
  for (const TimedSyllable& s : syllables) {
    put_little_endian(bytes, s.time, 4);
    put_little_endian(bytes, static_cast<uint32_t>(s.text.size()), 2);
    bytes.insert(bytes.end(), s.text.begin(), s.text.end());
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "zarnel-play: %s: cannot write the file\n", out_path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace zarnel_play
