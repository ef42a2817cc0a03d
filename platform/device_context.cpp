/*
 * Implements drawing objects and device contexts over a Cairo image surface, plus a process-wide
 * table that maps handles to contexts. Pens, brushes, bitmaps and fonts come from the create
 * functions. Each context they are selected into counts them, which keeps delete_object from
 * freeing them. Drawing, selecting and reading calls take the context's mutex and translate colour
 * references and ISO-8859-1 text into Cairo's RGB pixels and UTF-8. Hosts reach contexts through
 * handles, and shared ownership keeps a context alive for a drawer after its handle is released.
 */
#include "platform/device_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "platform/cairo_library.h"

namespace platform {

namespace {

// Cairo's functions. Only called once a context exists, and a context
// exists only when the library loaded.
const CairoLibrary& cairo() { return *cairo_library(); }

// What a fresh context has selected; owned by the platform.
struct StockObjects {
  // Marking them stock makes delete_object refuse them, whatever their selection counts.
  StockObjects() { black_pen.stock = white_brush.stock = default_font.stock = true; }
  Pen black_pen{1, kBlack};
  Brush white_brush{kWhite};
  Font default_font{-13, "Sans"};
};

// Built on the first call and shared by every context from then on.
StockObjects& stock_objects() {
  static StockObjects objects;
  return objects;
}

// Scales each 0–255 channel to Cairo's 0.0–1.0 range, so a channel of 255 becomes 1.0.
void set_source(cairo_t* cr, ColourRef colour) {
  cairo().set_source_rgb(cr, red_of(colour) / 255.0, green_of(colour) / 255.0, blue_of(colour) / 255.0);
}

// Reorders a 0x00BBGGRR reference into RGB24's 0x00RRGGBB word: rgb(255, 0, 0), stored as
// 0x0000FF, becomes 0xFF0000.
uint32_t cairo_pixel(ColourRef colour) {
  return static_cast<uint32_t>(red_of(colour)) << 16 | static_cast<uint32_t>(green_of(colour)) << 8 |
         blue_of(colour);
}

// The inverse of cairo_pixel; masking each channel ignores the unused top byte of an RGB24 pixel.
ColourRef colour_of_pixel(uint32_t pixel) {
  return rgb((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

// Bytes 0x80 and up are ISO-8859-1 characters.
std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  // Each input byte becomes at most two, so this reserve covers the whole output.
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The two-byte UTF-8 form: 0xE9 becomes 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 | 0x29).
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Packs the bitmap's top-left 8 x 8 pixels into one byte per row, with column x in bit 7 - x;
// pixels beyond a smaller bitmap read as zero through Bitmap::bit.
std::array<uint8_t, 8> pattern_of(const Bitmap& bitmap) {
  std::array<uint8_t, 8> rows{};
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      if (bitmap.bit(x, y)) rows[y] |= static_cast<uint8_t>(0x80 >> x);
    }
  }
  return rows;
}

// Handles start at 1 and are taken from next_handle under the mutex, so 0 never names a context.
struct ContextRegistry {
  std::mutex mutex;
  DcHandle next_handle = 1;
  std::map<DcHandle, std::shared_ptr<DeviceContext>> contexts;
};

ContextRegistry& context_registry() {
  static ContextRegistry registry;
  return registry;
}

}  // namespace

bool Bitmap::bit(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  // Rows are padded to 16-bit words: width 17 gives (17 + 15) / 16 * 2 = 4 bytes per row, so pixel
  // (9, 1) is bit 0x40 of byte 1 * 4 + 9 / 8 = 5.
  size_t stride = static_cast<size_t>((width + 15) / 16 * 2);
  size_t index = static_cast<size_t>(y) * stride + static_cast<size_t>(x / 8);
  // A bits vector shorter than the rows need reads as zero bits rather than past its end.
  return index < bits.size() && (bits[index] & (0x80 >> (x % 8))) != 0;
}

Brush::Brush(const Bitmap& pattern) : patterned(true), pattern_rows(pattern_of(pattern)) {}

Pen* create_pen(int32_t width, ColourRef colour) {
  // As on the original platform, a width of 0 still draws one pixel.
  return new (std::nothrow) Pen(std::max(width, 1), colour & 0xFFFFFF);
}

// Masking drops the top byte, so only the three colour channels are kept.
Brush* create_solid_brush(ColourRef colour) { return new (std::nothrow) Brush(colour & 0xFFFFFF); }

Bitmap* create_bitmap(int32_t width, int32_t height, const uint8_t* bits) {
  if (width <= 0 || height <= 0) return nullptr;
  // Uses the same padded stride as Bitmap::bit; bits must hold at least this many bytes, and a
  // null bits gives an all-zero bitmap.
  size_t size = static_cast<size_t>((width + 15) / 16 * 2) * static_cast<size_t>(height);
  std::vector<uint8_t> copy(size, 0);
  if (bits) std::memcpy(copy.data(), bits, size);
  return new (std::nothrow) Bitmap(width, height, std::move(copy));
}

Brush* create_pattern_brush(const Bitmap* bitmap) {
  // The brush keeps its own copy of the pattern rows, so the bitmap can be deleted afterwards.
  return bitmap ? new (std::nothrow) Brush(*bitmap) : nullptr;
}

Font* create_font(int32_t height, std::string_view face) {
  return new (std::nothrow) Font(height, std::string(face));
}

bool delete_object(DrawingObject* object) {
  // Each check makes deletion fail rather than free an object that a context or the platform still
  // points to.
  if (object == nullptr || object->stock || object->selections.load() != 0) return false;
  delete object;
  return true;
}

DeviceContext::DeviceContext(int32_t width, int32_t height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pen_(&stock_objects().black_pen),
      brush_(&stock_objects().white_brush),
      font_(&stock_objects().default_font) {
  // Without Cairo, or without the memory for the surface, there is no
  // context: the caller sees the allocation fail.
  if (cairo_library() == nullptr) throw std::bad_alloc();
  // On failure Cairo hands back an error object rather than null, so the one status check below
  // covers both the surface and the context made from it.
  surface_ = cairo().image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
  cairo_ = cairo().create(surface_);
  if (cairo().status(cairo_) != CAIRO_STATUS_SUCCESS) {
    cairo().destroy(cairo_);
    cairo().surface_destroy(surface_);
    throw std::bad_alloc();
  }
  // Hard edges and plain glyphs: every pixel is one of the colours drawn.
  cairo().set_antialias(cairo_, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_t* options = cairo().font_options_create();
  cairo().font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo().set_font_options(cairo_, options);
  cairo().font_options_destroy(options);
  // Counts the stock objects as selected, so the decrements in the destructor and in
  // swap_selection stay balanced.
  for (DrawingObject* object : {static_cast<DrawingObject*>(pen_), static_cast<DrawingObject*>(brush_),
                                static_cast<DrawingObject*>(font_)}) {
    object->selections.fetch_add(1);
  }
  // Starts the surface white; this runs before the context can be shared, so it takes no lock.
  fill_solid(0, 0, width_, height_, kWhite);
}

DeviceContext::~DeviceContext() {
  // Giving up the selections lets the objects selected last be deleted once no other context holds
  // them.
  pen_->selections.fetch_sub(1);
  brush_->selections.fetch_sub(1);
  font_->selections.fetch_sub(1);
  cairo().destroy(cairo_);
  cairo().surface_destroy(surface_);
}

template <typename Object>
Object* DeviceContext::swap_selection(Object*& slot, Object* object) {
  std::lock_guard lock(mutex_);
  Object* previous = slot;
  // A null object, or the one already selected, leaves the slot and the counts unchanged and hands
  // back the current object. Otherwise the new object gains a selection and the old one loses it,
  // becoming deletable once no context holds it.
  if (object == nullptr || object == previous) return previous;
  object->selections.fetch_add(1);
  previous->selections.fetch_sub(1);
  slot = object;
  return previous;
}

Pen* DeviceContext::select(Pen* pen) { return swap_selection(pen_, pen); }
Brush* DeviceContext::select(Brush* brush) { return swap_selection(brush_, brush); }
Font* DeviceContext::select(Font* font) { return swap_selection(font_, font); }

ColourRef DeviceContext::set_text_colour(ColourRef colour) {
  std::lock_guard lock(mutex_);
  // Stored without the top byte; the previous colour is handed back.
  return std::exchange(text_colour_, colour & 0xFFFFFF);
}

ColourRef DeviceContext::set_background_colour(ColourRef colour) {
  std::lock_guard lock(mutex_);
  return std::exchange(background_colour_, colour & 0xFFFFFF);
}

BackgroundMode DeviceContext::set_background_mode(BackgroundMode mode) {
  std::lock_guard lock(mutex_);
  return std::exchange(background_mode_, mode);
}

void DeviceContext::fill_solid(int32_t left, int32_t top, int32_t right, int32_t bottom, ColourRef colour) {
  // Empty or inverted ranges draw nothing; right and bottom are excluded, so (0, 0, 2, 2) fills
  // four pixels.
  if (right <= left || bottom <= top) return;
  set_source(cairo_, colour);
  cairo().rectangle(cairo_, left, top, right - left, bottom - top);
  cairo().fill(cairo_);
}

// Runs under the lock that rectangle already holds.
void DeviceContext::fill(int32_t left, int32_t top, int32_t right, int32_t bottom, const Brush& brush) {
  if (!brush.patterned) {
    fill_solid(left, top, right, bottom, brush.colour);
    return;
  }
  if (right <= left || bottom <= top) return;
  // The pattern is laid from the surface's origin, so neighbouring fills
  // line up; its colours are the context's at the time of the fill.
  cairo_surface_t* tile = cairo().image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  cairo().surface_flush(tile);
  uint8_t* data = cairo().image_surface_get_data(tile);
  int stride = cairo().image_surface_get_stride(tile);
  if (data == nullptr) {  // no memory for the tile: nothing is filled
    cairo().surface_destroy(tile);
    return;
  }
  for (int y = 0; y < 8; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < 8; ++x) {
      bool one = (brush.pattern_rows[y] & (0x80 >> x)) != 0;
      // One bits take the background colour and zero bits the text colour, both read now, so later
      // colour changes leave earlier fills as they are.
      row[x] = cairo_pixel(one ? background_colour_ : text_colour_);
    }
  }
  cairo().surface_mark_dirty(tile);
  cairo_pattern_t* pattern = cairo().pattern_create_for_surface(tile);
  // Repeat tiles the 8 x 8 cell across the whole fill, and nearest filtering keeps every pixel one
  // of the two colours.
  cairo().pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo().pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo().set_source(cairo_, pattern);
  cairo().rectangle(cairo_, left, top, right - left, bottom - top);
  cairo().fill(cairo_);
  // The pattern and its tile are made for each fill and freed here once it is drawn.
  cairo().pattern_destroy(pattern);
  cairo().surface_destroy(tile);
}

void DeviceContext::rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  std::lock_guard lock(mutex_);
  // Normalises the corners so that either order describes the same rectangle.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  int32_t edge = pen_->width;
  if (edge > 0) {
    // Paints the whole rectangle in the pen colour, then shrinks it by the pen width and paints
    // the brush inside. With a 1-pixel pen, (0, 0, 10, 10) leaves a border on rows and columns 0
    // and 9 and brush over 1 to 8; a 5-pixel pen leaves no inside, and fill draws nothing.
    fill_solid(left, top, right, bottom, pen_->colour);
    left += edge, top += edge, right -= edge, bottom -= edge;
  }
  fill(left, top, right, bottom, *brush_);
}

bool DeviceContext::text_out(int32_t x, int32_t y, std::string_view text) {
  std::lock_guard lock(mutex_);
  cairo().select_font_face(cairo_, font_->face.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // A height of 0 keeps this default size.
  double size = 13.0;
  if (font_->height < 0) {
    // A negative height is the character size, so -13 gives 13.
    size = -static_cast<double>(font_->height);
  } else if (font_->height > 0) {
    // A cell height: scale the face's own cell to it.
    cairo().set_font_size(cairo_, 1.0);
    cairo_font_extents_t unit;
    cairo().font_extents(cairo_, &unit);
    // If the face's unit cell measured 1.2, a height of 24 would give size 20. The 0.01 floor
    // avoids dividing by zero when a face reports no extents.
    size = font_->height / std::max(unit.ascent + unit.descent, 0.01);
  }
  cairo().set_font_size(cairo_, size);
  cairo_font_extents_t font;
  cairo().font_extents(cairo_, &font);
  std::string utf8 = latin1_to_utf8(text);
  cairo_text_extents_t extents;
  cairo().text_extents(cairo_, utf8.c_str(), &extents);
  if (background_mode_ == BackgroundMode::Opaque) {
    // Opaque mode paints a box from (x, y), as wide as the rounded advance and as tall as ascent
    // plus descent.
    fill_solid(x, y, x + static_cast<int32_t>(std::lround(extents.x_advance)),
               y + static_cast<int32_t>(std::lround(font.ascent + font.descent)), background_colour_);
  }
  set_source(cairo_, text_colour_);
  // Cairo places text by its baseline, so adding the ascent puts the top of the cell at y.
  cairo().move_to(cairo_, x, y + std::round(font.ascent));
  cairo().show_text(cairo_, utf8.c_str());
  // Cairo's status is sticky, so an earlier error on this context also makes the call report
  // failure.
  return cairo().status(cairo_) == CAIRO_STATUS_SUCCESS;
}

ColourRef DeviceContext::pixel(int32_t x, int32_t y) const {
  std::lock_guard lock(mutex_);
  // Coordinates outside the surface read as black.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kBlack;
  // Flushing finishes any pending drawing before the pixel memory is read.
  cairo().surface_flush(surface_);
  const uint8_t* data = cairo().image_surface_get_data(surface_);
  int stride = cairo().image_surface_get_stride(surface_);
  // RGB24 stores each pixel in a 32-bit word, and a row may be longer than width * 4, so rows are
  // found by stride.
  return colour_of_pixel(reinterpret_cast<const uint32_t*>(data + y * stride)[x]);
}

std::vector<ColourRef> DeviceContext::pixels() const {
  std::lock_guard lock(mutex_);
  cairo().surface_flush(surface_);
  const uint8_t* data = cairo().image_surface_get_data(surface_);
  int stride = cairo().image_surface_get_stride(surface_);
  std::vector<ColourRef> out;
  // Row-major output: the pixel at (x, y) lands at index y * width + x.
  out.reserve(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  for (int32_t y = 0; y < height_; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int32_t x = 0; x < width_; ++x) out.push_back(colour_of_pixel(row[x]));
  }
  return out;
}

DcHandle create_device_context(int32_t width, int32_t height) {
  // Checked here because the constructor would otherwise clamp a zero or negative size to 1.
  if (width <= 0 || height <= 0) return 0;
  std::shared_ptr<DeviceContext> context;
  try {
    context = std::make_shared<DeviceContext>(width, height);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  ContextRegistry& registry = context_registry();
  std::lock_guard lock(registry.mutex);
  DcHandle handle = registry.next_handle++;
  registry.contexts.emplace(handle, std::move(context));
  return handle;
}

std::shared_ptr<DeviceContext> device_context(DcHandle handle) {
  ContextRegistry& registry = context_registry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.contexts.find(handle);
  // Returns a copy of the shared pointer, so the caller keeps the context alive even if the handle
  // is released meanwhile.
  return found == registry.contexts.end() ? nullptr : found->second;
}

bool release_device_context(DcHandle handle) {
  // Declared before the lock so it is destroyed after the lock is freed: when the registry held
  // the last reference, the context's destructor runs outside the registry mutex.
  std::shared_ptr<DeviceContext> released;
  ContextRegistry& registry = context_registry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.contexts.find(handle);
  if (found == registry.contexts.end()) return false;
  released = std::move(found->second);
  registry.contexts.erase(found);
  return true;
}

}  // namespace platform
