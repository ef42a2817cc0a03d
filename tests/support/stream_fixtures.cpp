/*
 * Builds MPEG audio test material byte by byte. header_bytes packs a FrameSpec into the four
 * header bytes, frame_length sizes the frame through the decoder's own length rule, and
 * silent_frame and silent_stream put that header before zeros. id3v2_tag_with_false_sync wraps a
 * planted frame header in an ID3v2 tag, and TempFile puts any of these bytes in a uniquely named
 * temporary file that the code under test can open.
 */
#include "support/stream_fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "decoder/frame_header.h"

namespace fixtures {

std::vector<uint8_t> header_bytes(const FrameSpec& s) {
  // The twelve sync bits fill the top of the 32-bit word and the four lowest bits stay zero; each
  // field is masked to its width, so an out-of-range value loses its high bits instead of spilling
  // into the next field.
  uint32_t word = 0xFFFu << 20;
  word |= uint32_t(s.id & 1) << 19;
  word |= uint32_t(s.layer & 3) << 17;
  word |= uint32_t(s.protection_bit & 1) << 16;
  word |= uint32_t(s.bitrate_index & 15) << 12;
  word |= uint32_t(s.sampling_frequency & 3) << 10;
  word |= uint32_t(s.padding_bit & 1) << 9;
  word |= uint32_t(s.mode & 3) << 6;
  word |= uint32_t(s.mode_extension & 3) << 4;
  return {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
}

int frame_length(const FrameSpec& s) {
  decoder::FrameHeader h{};
  h.id = s.id;
  h.layer = s.layer;
  h.bitrate_index = s.bitrate_index;
  h.sampling_frequency = s.sampling_frequency;
  // Only the version, layer, bitrate and sampling fields reach the decoder's rule; the padding bit
  // adds its one byte afterwards.
  int length = decoder::true_frame_bytes(h) + s.padding_bit;
  return length > 0 ? length : 417;  // free format: any length will do
}

std::vector<uint8_t> silent_frame(const FrameSpec& shape) {
  std::vector<uint8_t> frame(static_cast<size_t>(frame_length(shape)), 0);
  std::vector<uint8_t> header = header_bytes(shape);
  std::copy(header.begin(), header.end(), frame.begin());
  return frame;
}

std::vector<uint8_t> silent_stream(const FrameSpec& shape, int frames) {
  std::vector<uint8_t> out;
  for (int i = 0; i < frames; ++i) append(out, silent_frame(shape));
  return out;
}

std::vector<uint8_t> id3v2_tag_with_false_sync(int body_size) {
  // The size is stored seven bits to a byte, as ID3v2 requires: a body_size of 300 gives 0, 0, 2,
  // 44.
  std::vector<uint8_t> tag = {'I',
                              'D',
                              '3',
                              3,
                              0,
                              0,
                              uint8_t((body_size >> 21) & 0x7F),
                              uint8_t((body_size >> 14) & 0x7F),
                              uint8_t((body_size >> 7) & 0x7F),
                              uint8_t(body_size & 0x7F)};
  std::vector<uint8_t> body(static_cast<size_t>(body_size), 0x55);
  // A valid-looking MPEG-2 Layer II header at 8 kbit/s and 16 kHz, the kind
  // of false sync compressed pictures produce.
  FrameSpec fake;
  fake.id = 0;
  fake.layer = decoder::kLayerIICode;
  fake.bitrate_index = 1;
  fake.sampling_frequency = 2;
  fake.mode = 3;
  std::vector<uint8_t> sync = header_bytes(fake);
  // The planted header takes body bytes 16 to 19, so body_size must be at least 20.
  std::copy(sync.begin(), sync.end(), body.begin() + 16);
  append(tag, body);
  return tag;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

TempFile::TempFile(const std::vector<uint8_t>& bytes, const std::string& suffix) {
  write(bytes.data(), bytes.size(), suffix);
}

TempFile::TempFile(const std::string& text, const std::string& suffix) {
  write(text.data(), text.size(), suffix);
}

void TempFile::write(const void* data, size_t size, const std::string& suffix) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("zarnel-test-XXXXXX" + suffix)).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemps replaces the XXXXXX before the suffix and creates the file exclusively; the
  // constructors cannot report a failure, so any error aborts the test run.
  int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) std::abort();
  path_ = name.data();
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fixtures
