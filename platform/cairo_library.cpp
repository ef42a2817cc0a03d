/*
 * Loads libcairo.so.2 once per process and fills a table of Cairo function pointers by name.
 * Callers get the table, or null together with the loader's error message when the library or any
 * function is missing. The shared LoadedLibrary object makes that decision, with load_functions as
 * its filler.
 */
#include "platform/cairo_library.h"

#include "platform/shared_library.h"

namespace platform {

namespace {

bool load_functions(SharedLibrary& library, CairoLibrary& f) {
  // The && chain stops at the first name that cannot be resolved and returns false, so a library
  // that lacks any one function gives no table at all rather than a partial one.
  return library.resolve(f.image_surface_create, "cairo_image_surface_create") &&
         library.resolve(f.image_surface_get_data, "cairo_image_surface_get_data") &&
         library.resolve(f.image_surface_get_stride, "cairo_image_surface_get_stride") &&
         library.resolve(f.surface_status, "cairo_surface_status") &&
         library.resolve(f.surface_flush, "cairo_surface_flush") &&
         library.resolve(f.surface_mark_dirty, "cairo_surface_mark_dirty") &&
         library.resolve(f.surface_write_to_png, "cairo_surface_write_to_png") &&
         library.resolve(f.surface_destroy, "cairo_surface_destroy") &&
         library.resolve(f.create, "cairo_create") && library.resolve(f.status, "cairo_status") &&
         library.resolve(f.destroy, "cairo_destroy") &&
         library.resolve(f.set_antialias, "cairo_set_antialias") &&
         library.resolve(f.set_source_rgb, "cairo_set_source_rgb") &&
         library.resolve(f.set_source, "cairo_set_source") &&
         library.resolve(f.rectangle, "cairo_rectangle") && library.resolve(f.fill, "cairo_fill") &&
         library.resolve(f.pattern_create_for_surface, "cairo_pattern_create_for_surface") &&
         library.resolve(f.pattern_set_extend, "cairo_pattern_set_extend") &&
         library.resolve(f.pattern_set_filter, "cairo_pattern_set_filter") &&
         library.resolve(f.pattern_destroy, "cairo_pattern_destroy") &&
         library.resolve(f.font_options_create, "cairo_font_options_create") &&
         library.resolve(f.font_options_set_antialias, "cairo_font_options_set_antialias") &&
         library.resolve(f.font_options_destroy, "cairo_font_options_destroy") &&
         library.resolve(f.set_font_options, "cairo_set_font_options") &&
         library.resolve(f.select_font_face, "cairo_select_font_face") &&
         library.resolve(f.set_font_size, "cairo_set_font_size") &&
         library.resolve(f.font_extents, "cairo_font_extents") &&
         library.resolve(f.text_extents, "cairo_text_extents") &&
         library.resolve(f.move_to, "cairo_move_to") && library.resolve(f.show_text, "cairo_show_text");
}

// The process's one load of Cairo.
const LoadedLibrary<CairoLibrary>& loaded_cairo() {
  // A function-local static is built on first use with thread-safe initialisation. The library is
  // therefore loaded on the first call from whichever thread, and a failed load is not tried
  // again.
  static const LoadedLibrary<CairoLibrary> loaded("libcairo.so.2", load_functions);
  return loaded;
}

}  // namespace

const CairoLibrary* cairo_library() { return loaded_cairo().functions(); }

// The error is a reference into the static loader, valid for the life of the process.
const std::string& cairo_library_error() { return loaded_cairo().error(); }

}  // namespace platform
