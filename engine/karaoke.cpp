// The karaoke display: lyrics in three rows, coloured syllable by syllable
// as the playing position reaches each syllable's time.
#include "engine/karaoke.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/display_state.h"
#include "engine/engine_state.h"
#include "engine/playback.h"
#include "engine/zarnel.h"
#include "platform/file.h"

namespace engine {

namespace {

constexpr char kFontFace[] = "Arial";
constexpr int32_t kTextLeft = 5;
constexpr int32_t kFirstRowTop = 8;
constexpr int32_t kLineSpacing = 5;

// The syllable file, little-endian: 10 bytes not read, the record count N
// (32 bits) and the length L (16 bits) of a block that is skipped, then N
// records of a 32-bit time, a 16-bit text length T and T bytes of text.
constexpr size_t kCountOffset = 10;
constexpr size_t kRecordHeadBytes = 6;

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool has(size_t count) const { return count <= bytes_.size() - position_; }
  bool skip(size_t count) {
    if (!has(count)) return false;
    position_ += count;
    return true;
  }
  uint32_t u32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes_[position_ + i]) << (8 * i);
    position_ += 4;
    return value;
  }
  int16_t i16() {
    auto value = static_cast<uint16_t>(bytes_[position_] | bytes_[position_ + 1] << 8);
    position_ += 2;
    return static_cast<int16_t>(value);
  }
  std::string text(size_t count) {
    std::string value(reinterpret_cast<const char*>(bytes_.data() + position_), count);
    position_ += count;
    return value;
  }
  size_t remaining() const { return bytes_.size() - position_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
};

// The syllables of a file, each text cut to its first 20 characters; none
// when the file cannot be read or does not hold what its counts claim.
std::optional<std::vector<Syllable>> read_syllables(const char* path) {
  std::vector<uint8_t> bytes;
  if (path == nullptr || !platform::read_whole_file(path, bytes)) return std::nullopt;
  Reader in(bytes);
  if (!in.skip(kCountOffset) || !in.has(kRecordHeadBytes)) return std::nullopt;
  auto count = static_cast<int32_t>(in.u32());
  int16_t block = in.i16();
  if (count < 0 || block < 0 || !in.skip(static_cast<size_t>(block))) return std::nullopt;
  // Every record takes at least its six head bytes: a count the rest of
  // the file cannot hold is refused before anything is allocated.
  if (static_cast<size_t>(count) > in.remaining() / kRecordHeadBytes) return std::nullopt;
  std::vector<Syllable> syllables(static_cast<size_t>(count));
  for (Syllable& syllable : syllables) {
    if (!in.has(kRecordHeadBytes)) return std::nullopt;
    syllable.time = in.u32();
    int16_t length = in.i16();
    if (length < 0 || !in.has(static_cast<size_t>(length))) return std::nullopt;
    syllable.text = in.text(static_cast<size_t>(length));
    if (syllable.text.size() > kSyllableTextChars) syllable.text.resize(kSyllableTextChars);
  }
  return syllables;
}

bool ends_line(const Syllable& syllable) { return syllable.text.find('/') != std::string::npos; }

// A syllable as a line shows it: one that ends its line loses its last
// character (the "/").
std::string_view shown_text(const Syllable& syllable) {
  std::string_view text = syllable.text;
  if (ends_line(syllable)) text.remove_suffix(1);
  return text;
}

// Lines never grow past 63 characters; what would go beyond is dropped.
void append_to_line(std::string& line, std::string_view text) {
  if (line.size() >= kLyricLineChars) return;
  line.append(text.substr(0, kLyricLineChars - line.size()));
}

bool draw_row(KaraokeRecord& k, int32_t row, const std::string& text, platform::ColourRef colour) {
  k.dc->set_text_colour(colour);
  return k.dc->text_out(kTextLeft, row * k.line_height + kFirstRowTop, text);
}

// The background brush is the one selected while the display is on.
void clear_area(KaraokeRecord& k) { k.dc->rectangle(0, 0, k.width, k.height); }

// Fills line 1 (the current line) or 2 (the next line) from the syllables
// not yet placed, up to and including one that ends a line.
void build_line(KaraokeRecord& k, int32_t row) {
  std::string line = " ";
  while (k.build_cursor < k.syllables.size()) {
    const Syllable& syllable = k.syllables[k.build_cursor++];
    append_to_line(line, shown_text(syllable));
    if (ends_line(syllable)) break;
  }
  draw_row(k, row, line, k.text_colour);
  (row == 1 ? k.current_line : k.next_line) = std::move(line);
}

void scroll(KaraokeRecord& k) {
  clear_area(k);
  draw_row(k, 0, k.current_line, k.highlight_colour);
  draw_row(k, 1, k.next_line, k.text_colour);
  k.previous_line = std::move(k.current_line);
  k.current_line = std::move(k.next_line);
  build_line(k, 2);
}

// Gives the context back its earlier font and brush and deletes the
// display's own.
void release_drawing_objects(KaraokeRecord& k) {
  k.dc->select(k.previous_brush);
  platform::delete_object(k.background_brush);
  k.dc->select(k.previous_font);
  platform::delete_object(k.font);
  k.background_brush = k.previous_brush = nullptr;
  k.font = k.previous_font = nullptr;
}

}  // namespace

void karaoke_tick() {
  KaraokeRecord& k = display_state.karaoke;
  std::lock_guard lock(k.mutex);
  if (!k.active.load() || k.timing_cursor >= k.syllables.size()) return;
  auto position = static_cast<uint32_t>(engine_state.transport.position_offset() + device_played_samples());
  const Syllable& syllable = k.syllables[k.timing_cursor];
  if (position < syllable.time) return;
  if (k.line_done) {
    scroll(k);
    k.line_done = k.line_started = false;
  }
  if (!k.line_started) k.highlight_text.assign(1, ' ');
  append_to_line(k.highlight_text, shown_text(syllable));
  if (ends_line(syllable)) k.line_done = true;
  draw_row(k, 1, k.highlight_text, k.highlight_colour);
  ++k.timing_cursor;
  k.line_started = true;
}

void karaoke_teardown() {
  KaraokeRecord& k = display_state.karaoke;
  std::lock_guard lock(k.mutex);
  if (!k.active.load()) return;
  k.active.store(0);
  platform::Brush* black = platform::create_solid_brush(platform::kBlack);
  platform::Brush* background = k.dc->select(black);
  k.dc->rectangle(0, 0, k.width, k.height);
  k.dc->select(background);
  platform::delete_object(black);
  release_drawing_objects(k);
  k.syllables = {};
  k.dc.reset();
}

}  // namespace engine

extern "C" {

int32_t init_kok(ZarnelDC dc, int32_t width, int32_t height, const char* path, ZarnelColour background,
                 ZarnelColour text, ZarnelColour highlight, int32_t font_height) {
  using namespace engine;
  KaraokeRecord& k = display_state.karaoke;
  std::lock_guard lock(k.mutex);
  k.line_height = font_height + kLineSpacing;
  if (engine_state.transport.stopping()) return 1;
  auto context = platform::device_context(dc);
  if (!context) return 0;
  std::optional<std::vector<Syllable>> syllables = read_syllables(path);
  if (!syllables) return 0;
  // A display already on gives back what it held before it is replaced.
  if (k.active.load()) release_drawing_objects(k);
  k.syllables = std::move(*syllables);
  k.dc = std::move(context);
  k.width = width;
  k.height = height;
  k.background_colour = background & 0xFFFFFF;
  k.text_colour = text & 0xFFFFFF;
  k.highlight_colour = highlight & 0xFFFFFF;
  k.font = platform::create_font(-font_height, kFontFace);
  k.previous_font = k.dc->select(k.font);
  k.active.store(1);
  k.background_brush = platform::create_solid_brush(k.background_colour);
  k.previous_brush = k.dc->select(k.background_brush);
  clear_area(k);
  k.line_started = k.line_done = false;
  k.timing_cursor = k.build_cursor = 0;
  k.previous_line.clear();
  k.highlight_text.clear();
  build_line(k, 1);
  build_line(k, 2);
  return 1;
}

int32_t reaffiche_kok(void) {
  using namespace engine;
  if (engine_state.transport.stopping()) return 1;
  KaraokeRecord& k = display_state.karaoke;
  std::lock_guard lock(k.mutex);
  if (!k.active.load()) return 0;
  clear_area(k);
  draw_row(k, 0, k.previous_line, k.highlight_colour);
  draw_row(k, 1, k.current_line, k.text_colour);
  return draw_row(k, 2, k.next_line, k.text_colour) ? 1 : 0;
}

}  // extern "C"
