// Device contexts over a pixel surface, with the drawing semantics the
// displays were designed against: colour references in 0x00BBGGRR form,
// solid pens, solid brushes and 8 x 8 one-bit pattern brushes, selection
// that hands back the object selected before, rectangles filled by the
// brush and outlined by the pen (left and top edges inside, right and
// bottom edges outside), and text in a font chosen by face and height.
//
// A context may be drawn into from one thread while another reads its
// pixels: every operation takes the context's lock. Drawing objects are
// immutable once made; one selected into a context cannot be deleted.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace platform {

using ColourRef = uint32_t;  // 0x00BBGGRR

constexpr ColourRef rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<ColourRef>(red) | static_cast<ColourRef>(green) << 8 |
         static_cast<ColourRef>(blue) << 16;
}
constexpr uint8_t red_of(ColourRef c) { return c & 0xFF; }
constexpr uint8_t green_of(ColourRef c) { return (c >> 8) & 0xFF; }
constexpr uint8_t blue_of(ColourRef c) { return (c >> 16) & 0xFF; }

constexpr ColourRef kBlack = rgb(0, 0, 0);
constexpr ColourRef kWhite = rgb(255, 255, 255);

class DrawingObject {
 public:
  virtual ~DrawingObject() = default;
  // Contexts the object is selected into; such an object is not deleted.
  std::atomic<int32_t> selections{0};
  // Stock objects belong to the platform and are never deleted.
  bool stock = false;
};

class Pen final : public DrawingObject {
 public:
  Pen(int32_t pen_width, ColourRef pen_colour) : width(pen_width), colour(pen_colour) {}
  const int32_t width;
  const ColourRef colour;
};

// A one-bit-per-pixel bitmap; each row padded to a 16-bit word.
class Bitmap final : public DrawingObject {
 public:
  Bitmap(int32_t bitmap_width, int32_t bitmap_height, std::vector<uint8_t> bitmap_bits)
      : width(bitmap_width), height(bitmap_height), bits(std::move(bitmap_bits)) {}
  bool bit(int32_t x, int32_t y) const;
  const int32_t width, height;
  const std::vector<uint8_t> bits;
};

class Brush final : public DrawingObject {
 public:
  // A solid brush.
  explicit Brush(ColourRef solid_colour) : colour(solid_colour) {}
  // A pattern brush from the top-left 8 x 8 pixels of a one-bit bitmap:
  // zero bits paint in the context's text colour, one bits in its
  // background colour.
  explicit Brush(const Bitmap& pattern);
  const bool patterned = false;
  const ColourRef colour = kBlack;
  // Row y, bit 7 - x: a one bit at (x, y) of the pattern.
  const std::array<uint8_t, 8> pattern_rows{};
};

class Font final : public DrawingObject {
 public:
  // A negative height is the character height in pixels, a positive one
  // the cell height; 0 takes a default size.
  Font(int32_t font_height, std::string face_name) : height(font_height), face(std::move(face_name)) {}
  const int32_t height;
  const std::string face;
};

// Creating and deleting objects. Deleting fails (false) for an object
// still selected into a context and for stock objects.
Pen* create_pen(int32_t width, ColourRef colour);
Brush* create_solid_brush(ColourRef colour);
Bitmap* create_bitmap(int32_t width, int32_t height, const uint8_t* bits);
Brush* create_pattern_brush(const Bitmap* bitmap);
Font* create_font(int32_t height, std::string_view face);
bool delete_object(DrawingObject* object);

enum class BackgroundMode { Transparent = 1, Opaque = 2 };

class DeviceContext {
 public:
  // A surface of the given size, white, with a 1-pixel black pen, a white
  // brush, black text on an opaque white background, and a sans font.
  // Throws std::bad_alloc when the surface cannot be made (no memory, or
  // the drawing library cannot be loaded).
  DeviceContext(int32_t width, int32_t height);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // Selecting hands back the object selected before (never null).
  Pen* select(Pen* pen);
  Brush* select(Brush* brush);
  Font* select(Font* font);

  ColourRef set_text_colour(ColourRef colour);
  ColourRef set_background_colour(ColourRef colour);
  BackgroundMode set_background_mode(BackgroundMode mode);

  // Fills (left, top) to (right, bottom), right and bottom excluded, with
  // the brush and outlines it inside with the pen. The corners may come in
  // either order.
  void rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Draws 8-bit (ISO-8859-1) text with its cell's top-left corner at
  // (x, y), on the background colour when the mode is opaque. True when
  // drawn.
  bool text_out(int32_t x, int32_t y, std::string_view text);

  ColourRef pixel(int32_t x, int32_t y) const;
  // Every pixel, row by row, as colour references.
  std::vector<ColourRef> pixels() const;

 private:
  void fill(int32_t left, int32_t top, int32_t right, int32_t bottom, const Brush& brush);
  void fill_solid(int32_t left, int32_t top, int32_t right, int32_t bottom, ColourRef colour);
  template <typename Object>
  Object* swap_selection(Object*& slot, Object* object);

  mutable std::mutex mutex_;
  const int32_t width_, height_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cairo_ = nullptr;
  Pen* pen_;
  Brush* brush_;
  Font* font_;
  ColourRef text_colour_ = kBlack;
  ColourRef background_colour_ = kWhite;
  BackgroundMode background_mode_ = BackgroundMode::Opaque;
};

// Hosts name contexts by handle. A display that draws into a context keeps
// it alive, so a host that releases one early cannot pull it away.
using DcHandle = intptr_t;
// A new context of the given size under a fresh nonzero handle; 0 when
// the size is not positive or the surface cannot be made.
DcHandle create_device_context(int32_t width, int32_t height);
// The context of a handle, or null when the handle names none.
std::shared_ptr<DeviceContext> device_context(DcHandle handle);
// Forgets the handle; false when it names no context.
bool release_device_context(DcHandle handle);

}  // namespace platform
