#include "engine/engine_state.h"

#include <array>

namespace engine {

EngineState engine_state;

decoder::FrameHeader current_header() {
  std::lock_guard lock(engine_state.header_mutex);
  return engine_state.current_header;
}

bool current_header_known() {
  std::lock_guard lock(engine_state.header_mutex);
  return engine_state.header_known;
}

void publish_header(const decoder::FrameHeader& header) {
  std::lock_guard lock(engine_state.header_mutex);
  engine_state.current_header = header;
  engine_state.header_known = true;
}

int64_t skip_id3v2_tag(platform::File& file) {
  // "ID3", two version bytes, flags, four 7-bit size bytes; a footer of
  // ten more bytes when flag bit 4 is set.
  std::array<uint8_t, 10> tag{};
  file.seek(0, platform::SeekOrigin::Begin);
  int64_t start = 0;
  if (file.read(tag.data(), 10) == 10 && tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3' &&
      tag[3] != 0xFF && tag[4] != 0xFF && (tag[6] | tag[7] | tag[8] | tag[9]) < 0x80) {
    int64_t size = (int64_t{tag[6]} << 21) | (int64_t{tag[7]} << 14) | (int64_t{tag[8]} << 7) | tag[9];
    start = 10 + size + ((tag[5] & 0x10) ? 10 : 0);
  }
  file.seek(start, platform::SeekOrigin::Begin);
  return start;
}

int64_t read_vbr_frame_count(platform::File& file, const decoder::FrameHeader& header) {
  if (header.layer != 1) return 0;  // Xing and Info headers ride in Layer III frames
  int64_t here = file.position();
  // The tag follows the side information: 32/17 bytes (MPEG-1 stereo/mono),
  // 17/9 bytes (lower sampling frequencies), after the CRC word if any.
  int side = header.id == 1 ? (header.mode == 3 ? 17 : 32) : (header.mode == 3 ? 9 : 17);
  int skip = side + (header.protection_bit == 0 ? 2 : 0);
  std::array<uint8_t, 12> tag{};
  int64_t frames = 0;
  if (file.seek(skip, platform::SeekOrigin::Current) >= 0 && file.read(tag.data(), 12) == 12) {
    bool xing = (tag[0] == 'X' && tag[1] == 'i' && tag[2] == 'n' && tag[3] == 'g') ||
                (tag[0] == 'I' && tag[1] == 'n' && tag[2] == 'f' && tag[3] == 'o');
    if (xing && (tag[7] & 0x01)) {
      frames = (int64_t{tag[8]} << 24) | (int64_t{tag[9]} << 16) | (int64_t{tag[10]} << 8) | tag[11];
    }
  }
  file.seek(here, platform::SeekOrigin::Begin);
  return frames;
}

}  // namespace engine
