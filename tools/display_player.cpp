/*
 * Plays the engine's open stream while one of its displays draws into an in-memory device context.
 * It then either copies that context's pixels to an SDL window every 30 ms or, when a snapshot
 * path is given, saves the last frame as a PNG through cairo. play_with_display creates the
 * contexts, the optional window and the display, installs SIGINT and SIGTERM handlers, and starts
 * playback. It then polls the engine's status word until it reads STOP, the window closes or a
 * signal arrives. Once the contexts exist, the engine is closed on every return path.
 */
#include "tools/display_player.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/zarnel.h"
#include "platform/cairo_library.h"
#include "platform/sdl_library.h"
#include "tools/engine_messages.h"

namespace zarnel_play {

namespace {

// Colour references are 0x00BBGGRR.
constexpr ZarnelColour kMeterColour = 0x0000E000;       // green
constexpr ZarnelColour kSpectrumColour = 0x0000A0FF;    // orange
constexpr ZarnelColour kLyricsBackground = 0x00501E00;  // dark blue
constexpr ZarnelColour kLyricsText = 0x00FFFFFF;        // white
constexpr ZarnelColour kLyricsHighlight = 0x0000FFFF;   // yellow
constexpr int kLyricsFontHeight = 20;
// The pause between two reads of the display, giving about 33 frames a second.
constexpr int kFrameMs = 30;

// Set by the signal handler and read by the polling loop; it is atomic so that the handler's store
// is seen by the loop.
std::atomic<bool> interrupted{false};
void on_interrupt(int) { interrupted.store(true); }

// A device context that the program holds for one display.
struct HostContext {
  // A zero handle means the context could not be made; play_with_display checks for this before
  // any use.
  HostContext(int w, int h) : width(w), height(h), handle(zarnel_dc_create(w, h)) {}
  ~HostContext() { zarnel_dc_release(handle); }
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  std::vector<ZarnelColour> pixels() const {
    std::vector<ZarnelColour> out(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Reads width × height pixels, row after row, in the engine's 0x00BBGGRR form.
    zarnel_dc_read_pixels(handle, out.data(), static_cast<int32_t>(out.size()));
    return out;
  }

  int width, height;
  ZarnelDC handle;
};

// Swaps red and blue into 0x00RRGGBB, the layout of cairo's RGB24 and SDL's RGB888; for example,
// orange 0x0000A0FF becomes 0x00FFA000.
uint32_t xrgb_of(ZarnelColour c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

bool write_png(const std::string& path, int width, int height, const std::vector<ZarnelColour>& pixels) {
  const platform::CairoLibrary* cairo = platform::cairo_library();
  if (cairo == nullptr) return false;
  cairo_surface_t* surface = cairo->image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // cairo requires a flush before its pixel memory is written directly and surface_mark_dirty
  // afterwards; rows are located by stride, which can exceed width × 4.
  cairo->surface_flush(surface);
  uint8_t* data = cairo->image_surface_get_data(surface);
  int stride = cairo->image_surface_get_stride(surface);
  if (data == nullptr) {
    cairo->surface_destroy(surface);
    return false;
  }
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) row[x] = xrgb_of(pixels[static_cast<size_t>(y * width + x)]);
  }
  cairo->surface_mark_dirty(surface);
  bool written = cairo->surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo->surface_destroy(surface);
  return written;
}

std::string status_word() {
  char word[10];
  // Zeroed first so that whatever statusmp3 writes is read as a terminated string.
  std::memset(word, 0, sizeof word);
  statusmp3(word);
  return word;
}

// A window that shows a device context enlarged; closing it or q ends.
class LiveWindow {
 public:
  bool open(const HostContext& context, int scale) {
    sdl_ = platform::sdl_library();
    if (sdl_ == nullptr) return fail(platform::sdl_library_error());
    if (sdl_->InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(sdl_->GetError());
    // Set only once the subsystem is up, so the destructor quits only what was initialised; any
    // later failure also leaves its partial cleanup to the destructor.
    video_ = true;
    // Without a display SDL falls back to drivers that show nothing; they
    // serve only when asked for by name.
    std::string driver = sdl_->GetCurrentVideoDriver();
    if ((driver == "offscreen" || driver == "dummy") && std::getenv("SDL_VIDEODRIVER") == nullptr) {
      return fail("no display");
    }
    window_ = sdl_->CreateWindow("zarnel-play", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                 context.width * scale, context.height * scale, 0);
    if (window_ == nullptr) return fail(sdl_->GetError());
    renderer_ = sdl_->CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return fail(sdl_->GetError());
    texture_ = sdl_->CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                   context.width, context.height);
    if (texture_ == nullptr) return fail(sdl_->GetError());
    return true;
  }
  ~LiveWindow() {
    if (texture_) sdl_->DestroyTexture(texture_);
    if (renderer_) sdl_->DestroyRenderer(renderer_);
    if (window_) sdl_->DestroyWindow(window_);
    if (video_) sdl_->QuitSubSystem(SDL_INIT_VIDEO);
  }
  // Why the window could not be opened.
  const std::string& error() const { return error_; }
  // Shows the pixels; false once the user has closed the window.
  bool show(const HostContext& context, const std::vector<ZarnelColour>& pixels) {
    SDL_Event event;
    // Every pending event is drained before drawing, so a close or key press queued behind other
    // events still ends the loop.
    while (sdl_->PollEvent(&event)) {
      if (event.type == SDL_QUIT) return false;
      if (event.type == SDL_KEYDOWN &&
          (event.key.keysym.sym == SDLK_q || event.key.keysym.sym == SDLK_ESCAPE)) {
        return false;
      }
      // Shown again after being covered: the lyrics are drawn anew.
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        reaffiche_kok();
      }
    }
    std::vector<uint32_t> rgb(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) rgb[i] = xrgb_of(pixels[i]);
    // The pitch is width × 4 because each converted pixel is one 32-bit word.
    sdl_->UpdateTexture(texture_, nullptr, rgb.data(), context.width * 4);
    sdl_->RenderClear(renderer_);
    sdl_->RenderCopy(renderer_, texture_, nullptr, nullptr);
    sdl_->RenderPresent(renderer_);
    return true;
  }

 private:
  bool fail(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  const platform::SdlLibrary* sdl_ = nullptr;
  std::string error_;
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

// Starts the display asked for in `shown`; the karaoke lyrics also need
// the level meter, which paces them, drawn into `pacer` out of sight.
bool start_display(const DisplayRequest& request, HostContext& shown, HostContext& pacer) {
  switch (request.display) {
    case Display::Meter: return volumemeter(shown.handle, 0, 0, shown.width, shown.height, kMeterColour) != 0;
    case Display::Spectrum:
      return equalizer(shown.handle, 0, 0, shown.width, shown.height, kSpectrumColour) != 0;
    case Display::Karaoke:
      zarnel_dc_set_background_colour(shown.handle, kLyricsBackground);
      // A result of 0 from init_kok means the syllable file was refused; the pacing meter is
      // started only after the lyrics are set up.
      if (init_kok(shown.handle, shown.width, shown.height, request.syllable_file.c_str(), kLyricsBackground,
                   kLyricsText, kLyricsHighlight, kLyricsFontHeight) == 0) {
        std::fprintf(stderr, "zarnel-play: %s: not a readable syllable file\n",
                     request.syllable_file.c_str());
        return false;
      }
      return volumemeter(pacer.handle, 0, 0, pacer.width, pacer.height, kMeterColour) != 0;
  }
  // Reached only by a Display value outside the three cases.
  return false;
}

}  // namespace

int play_with_display(const DisplayRequest& request) {
  struct Size {
    int width, height, scale;
  };
  // The window size is the context size times the scale, so the meter's 80 × 140 shows as 240 ×
  // 420; the lyrics context is 3 × (20 + 5) + 16 = 91 pixels high.
  const Size size = request.display == Display::Meter      ? Size{80, 140, 3}
                    : request.display == Display::Spectrum ? Size{64, 120, 3}
                                                           : Size{480, 3 * (kLyricsFontHeight + 5) + 16, 2};
  HostContext shown(size.width, size.height);
  HostContext pacer(40, 40);
  // When cairo has loaded, a null handle is reported as out of memory; otherwise cairo's own
  // loading error is given.
  if (shown.handle == 0 || pacer.handle == 0) {
    const bool drawing_library = platform::cairo_library() != nullptr;
    std::fprintf(stderr, "zarnel-play: cannot make a drawing surface (%s)\n",
                 drawing_library ? "out of memory" : platform::cairo_library_error().c_str());
    closemp3(0);
    return 1;
  }
  LiveWindow window;
  bool live = request.snapshot.empty();
  if (live && !window.open(shown, size.scale)) {
    std::fprintf(stderr, "zarnel-play: cannot open a window (%s); try --snapshot PNG\n",
                 window.error().c_str());
    closemp3(0);
    return 1;
  }
  if (!start_display(request, shown, pacer)) {
    closemp3(0);
    return 1;
  }
  // The handlers are installed only just before playback, so an interrupt during setup still ends
  // the process in the default way.
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  if (!start_playback()) {
    // The display waits for sound that will not come: it is ended before
    // its surface goes.
    eqstop();
    // Both displays are stopped, whichever one was started.
    vmstop();
    closemp3(0);
    return 1;
  }
  // The last frame is the last one read while the stream still played: a
  // stop blanks the meter and the lyrics.
  std::vector<ZarnelColour> last_frame = shown.pixels();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
    std::vector<ZarnelColour> frame = shown.pixels();
    std::string word = status_word();
    if (word == "PLAY") last_frame = std::move(frame);
    if (word == "STOP" || interrupted.load()) break;
    if (live && !window.show(shown, last_frame)) break;
  }
  // The stream is stopped before the displays and the engine is closed last, all while shown and
  // pacer still exist; the contexts are released when the function returns.
  stopmp3(0);
  eqstop();
  vmstop();
  closemp3(0);
  // The snapshot is written even when a signal ended the loop early.
  if (!live && !write_png(request.snapshot, shown.width, shown.height, last_frame)) {
    std::fprintf(stderr, "zarnel-play: %s: cannot write the picture\n", request.snapshot.c_str());
    return 1;
  }
  // 130 is 128 plus SIGINT's number, as a shell reports it, and it is returned after SIGTERM as
  // well.
  return interrupted.load() ? 130 : 0;
}

}  // namespace zarnel_play
