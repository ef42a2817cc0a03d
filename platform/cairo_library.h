// Cairo's functions, taken from the library the first time a drawing
// surface is made: a program that only decodes never maps Cairo, its
// font stack and their dependencies. Each entry has the type Cairo's own
// header declares, under the function's name without the cairo_ prefix.
#pragma once

#include <cairo.h>

#include <string>

namespace platform {

struct CairoLibrary {
  // Surfaces.
  decltype(&cairo_image_surface_create) image_surface_create;
  decltype(&cairo_image_surface_get_data) image_surface_get_data;
  decltype(&cairo_image_surface_get_stride) image_surface_get_stride;
  decltype(&cairo_surface_status) surface_status;
  decltype(&cairo_surface_flush) surface_flush;
  decltype(&cairo_surface_mark_dirty) surface_mark_dirty;
  decltype(&cairo_surface_write_to_png) surface_write_to_png;
  decltype(&cairo_surface_destroy) surface_destroy;
  // Drawing contexts.
  decltype(&cairo_create) create;
  decltype(&cairo_status) status;
  decltype(&cairo_destroy) destroy;
  decltype(&cairo_set_antialias) set_antialias;
  decltype(&cairo_set_source_rgb) set_source_rgb;
  decltype(&cairo_set_source) set_source;
  decltype(&cairo_rectangle) rectangle;
  decltype(&cairo_fill) fill;
  // Patterns.
  decltype(&cairo_pattern_create_for_surface) pattern_create_for_surface;
  decltype(&cairo_pattern_set_extend) pattern_set_extend;
  decltype(&cairo_pattern_set_filter) pattern_set_filter;
  decltype(&cairo_pattern_destroy) pattern_destroy;
  // Text.
  decltype(&cairo_font_options_create) font_options_create;
  decltype(&cairo_font_options_set_antialias) font_options_set_antialias;
  decltype(&cairo_font_options_destroy) font_options_destroy;
  decltype(&cairo_set_font_options) set_font_options;
  decltype(&cairo_select_font_face) select_font_face;
  decltype(&cairo_set_font_size) set_font_size;
  decltype(&cairo_font_extents) font_extents;
  decltype(&cairo_text_extents) text_extents;
  decltype(&cairo_move_to) move_to;
  decltype(&cairo_show_text) show_text;
};

// The functions, or null when the library or one of them cannot be loaded
// (then cairo_library_error() says why). The first call, from any thread,
// loads the library; later calls answer the same.
const CairoLibrary* cairo_library();
const std::string& cairo_library_error();

}  // namespace platform
