// The karaoke display: syllable files good and bad, the lines at their
// rows, the highlight growing syllable by syllable while a stream plays,
// the scroll at a syllable that ends its line, and the teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/display_state.h"
#include "engine/karaoke.h"
#include "engine/zarnel.h"
#include "platform/device_context.h"
#include "support/build_tree.h"
#include "support/display_support.h"
#include "support/playback_support.h"
#include "support/program.h"
#include "support/stream_fixtures.h"

namespace {

using display_support::Frame;
using display_support::HostDC;
using playback_support::status;
using playback_support::wait_until;

// The display draws exactly these colours, so text and highlight are found by matching pixels
// against them.
constexpr ZarnelColour kBackground = 0x402000;
constexpr ZarnelColour kText = 0xE0E0E0;
constexpr ZarnelColour kHighlight = 0x00FFFF;
constexpr ZarnelColour kBlack = 0x000000;
constexpr int kFontHeight = 16;
// A row is the font height plus 5, so 21 pixels. The height is 3 * 21 + 16 = 79, and row_top
// places rows 0, 1 and 2 at y 8, 29 and 50.
constexpr int kLineHeight = kFontHeight + 5;
constexpr int kWidth = 720;
constexpr int kHeight = 3 * kLineHeight + 16;

// Rows of text [top, bottom) for row 0, 1 and 2.
int row_top(int row) { return row * kLineHeight + 8; }
int row_bottom(int row) { return row_top(row) + kLineHeight; }

// The fields set how bytes_of lays out the file. Each optional or negative field lets a case write
// a header or record that disagrees with the data that follows.
struct SyllableFile {
  std::optional<int32_t> count{};  // by default the number of syllables
  int16_t block = 3;
  int block_written = -1;                                  // -1: as many bytes as `block` says
  std::vector<std::pair<int64_t, std::string>> syllables;  // time, text
  std::optional<int16_t> text_length{};                    // by default each text's own
  size_t cut = 0;                                          // bytes dropped at the end
};

// The layout is 10 'K' bytes, a 4-byte little-endian count, a 2-byte block length, that many 'x'
// bytes, and then per syllable a 4-byte time, a 2-byte text length and the text. Negative values
// go in as their two's-complement bits, so a count of -2 is written as FE FF FF FF. One syllable
// "a/" with the defaults gives 10+4+2+3+4+2+2 = 27 bytes.
std::vector<uint8_t> bytes_of(const SyllableFile& f) {
  std::vector<uint8_t> out(10, 'K');
  auto put = [&out](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(static_cast<uint32_t>(f.count.value_or(static_cast<int32_t>(f.syllables.size()))), 4);
  put(static_cast<uint16_t>(f.block), 2);
  // A negative block with no block_written writes no filler bytes, yet the header still carries
  // the negative length.
  out.insert(out.end(), f.block_written >= 0 ? f.block_written : std::max<int>(f.block, 0), 'x');
  for (const auto& [time, text] : f.syllables) {
    put(static_cast<uint32_t>(time), 4);
    put(static_cast<uint16_t>(f.text_length.value_or(static_cast<int16_t>(text.size()))), 2);
    out.insert(out.end(), text.begin(), text.end());
  }
  // std::min keeps a cut larger than the file from wrapping the unsigned size.
  out.resize(out.size() - std::min(f.cut, out.size()));
  return out;
}

// Where `text` ends when drawn as the display draws it: the rightmost
// column of its glyphs.
int text_right(const std::string& text) {
  platform::DeviceContext dc(kWidth, kLineHeight);
  platform::Font* font = platform::create_font(-kFontHeight, "Arial");
  platform::Font* stock = dc.select(font);
  dc.set_background_mode(platform::BackgroundMode::Transparent);
  dc.set_text_colour(kText);
  dc.text_out(5, 0, text);
  dc.select(stock);
  platform::delete_object(font);
  for (int x = kWidth - 1; x >= 0; --x) {
    for (int y = 0; y < kLineHeight; ++y) {
      if (dc.pixel(x, y) == kText) return x;
    }
  }
  return -1;
}

// Each test draws on its own host context the size of the display. TearDown tears the karaoke down
// and calls vmstop before the base teardown.
class Karaoke : public playback_support::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    zarnel_dc_set_background_mode(dc_.handle(), 1);
  }
  void TearDown() override {
    engine::karaoke_teardown();
    vmstop();
    PlaybackTest::TearDown();
  }
  // The .syl file exists only during this call, so init_kok must read it fully here. The result is
  // init_kok's, 0 when the file is refused.
  int32_t init(const SyllableFile& file) {
    fixtures::TempFile syl(bytes_of(file), ".syl");
    return init_kok(dc_.handle(), kWidth, kHeight, syl.path().c_str(), kBackground, kText, kHighlight,
                    kFontHeight);
  }
  // The rightmost column of `colour` in a row.
  int right(const Frame& frame, int row, ZarnelColour colour) const {
    // The column search is limited to the band [row_top, row_bottom) of that row.
    return frame.right_of(colour, row_top(row), row_bottom(row));
  }
  HostDC dc_{kWidth, kHeight};
};

// Right after init, row 0 is empty and rows 1 and 2 hold the first two lyric lines. A text past 20
// characters is cut to 20 and loses its slash, so the next syllable runs on into the same line. A
// line stops at 63 characters: the blank, 60 letters and "en". Because "end/" still ends that
// line, " next" goes to row 2.
TEST_F(Karaoke, FirstTwoLinesAtTheirRows) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, std::string>> syllables;
    std::string row1, row2;  // "" for a row with nothing but its blank
  };
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  const Case cases[] = {
      {"no syllables", {}, "", ""},
      {"lines end at a slash, others run on",
       {{0, "Hel"}, {1, "lo/"}, {2, "big "}, {3, "world/"}, {4, "three/"}},
       " Hello",
       " big world"},
      {"text cut to 20 characters, its slash with it",
       {{0, twenty + "UVWXYZ/"}, {1, "end/"}},
       " " + twenty + "end",
       ""},
      {"a line stops growing at 63 characters",
       {{0, twenty}, {1, twenty}, {2, twenty}, {3, "end/"}, {4, "next/"}},
       (" " + twenty + twenty + twenty + "end").substr(0, 63),
       " next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(init({.syllables = c.syllables}), 0);
    Frame frame = dc_.frame();
    // Cleared in the background colour, outlined by the context's pen.
    EXPECT_EQ(frame.at(kWidth - 2, kHeight - 2), kBackground);
    EXPECT_EQ(frame.at(0, 0), kBlack);
    EXPECT_EQ(right(frame, 0, kText), -1);
    EXPECT_EQ(right(frame, 1, kText), c.row1.empty() ? -1 : text_right(c.row1));
    EXPECT_EQ(right(frame, 2, kText), c.row2.empty() ? -1 : text_right(c.row2));
    // Nothing is highlighted until a stream plays.
    EXPECT_EQ(frame.count(kHighlight, 0, 0, kWidth, kHeight), 0);
  }
}

// zarnel-play --make-karaoke turns "time text" lines into a .syl file. The empty line adds nothing
// to either row.
TEST_F(Karaoke, ReadsTheFilesThatZarnelPlayMakes) {
  // Blanks inside a text belong to it; "/" ends the lyric line.
  fixtures::TempFile text(std::string("0 big \n5 world/\n\n9 next/\n"), ".txt");
  std::string syl = text.path() + ".syl";
  const fixtures::Ending made =
      fixtures::run({.argv = {fixtures::program_path("zarnel-play"), "--make-karaoke", text.path(), syl}});
  ASSERT_TRUE(made.succeeded()) << made.error;
  EXPECT_NE(init_kok(dc_.handle(), kWidth, kHeight, syl.c_str(), kBackground, kText, kHighlight, kFontHeight),
            0);
  // The drawing is done by the time init_kok returns, so the file can go before the frame is read.
  std::remove(syl.c_str());
  Frame frame = dc_.frame();
  EXPECT_EQ(right(frame, 1, kText), text_right(" big world"));
  EXPECT_EQ(right(frame, 2, kText), text_right(" next"));
}

// Every case must give 0 from init and leave reaffiche_kok with nothing to redraw. With no
// syllables the file is 19 bytes, so a cut of 8 leaves 11. A cut of 1 removes the last byte of
// "b/". In the last case the third record is 6 bytes, and a cut of 3 leaves only part of its time
// field.
TEST_F(Karaoke, MalformedOrMissingFilesAreRefused) {
  struct Case {
    const char* name;
    SyllableFile file;
  };
  const std::vector<std::pair<int64_t, std::string>> two = {{0, "a/"}, {1, "b/"}};
  const Case cases[] = {
      {"shorter than its header", {.syllables = {}, .cut = 8}},
      {"negative count", {.count = -2, .syllables = two}},
      {"a count the file cannot hold", {.count = 1000000, .syllables = two}},
      {"negative block length", {.block = -5, .syllables = two}},
      {"block longer than the file", {.block = 30000, .block_written = 3, .syllables = two}},
      {"negative text length", {.syllables = two, .text_length = -2}},
      {"text beyond the end", {.syllables = two, .cut = 1}},
      {"record cut short", {.count = 3, .syllables = {{0, "a/"}, {1, "b/"}, {2, ""}}, .cut = 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(init(c.file), 0);
    EXPECT_EQ(reaffiche_kok(), 0) << "karaoke stays off";
  }
  EXPECT_EQ(init_kok(dc_.handle(), kWidth, kHeight, "/nonexistent/lyrics.syl", kBackground, kText, kHighlight,
                     kFontHeight),
            0);
  // The host context's white is left as it was.
  EXPECT_TRUE(dc_.frame().all(0xFFFFFF, 0, 0, kWidth, kHeight)) << "nothing drawn";
}

// Selecting a null object returns the font or brush currently selected, which lets the test read
// what the context holds.
TEST_F(Karaoke, SecondInitReleasesTheFirstAndTeardownRestoresTheContext) {
  auto context = platform::device_context(dc_.handle());
  platform::Font* font_before = context->select(static_cast<platform::Font*>(nullptr));
  platform::Brush* brush_before = context->select(static_cast<platform::Brush*>(nullptr));
  SyllableFile file{.syllables = {{0, "one/"}, {1, "two/"}}};
  ASSERT_NE(init(file), 0);
  platform::Font* first_font = context->select(static_cast<platform::Font*>(nullptr));
  EXPECT_NE(first_font, font_before);
  // This second init runs with no teardown in between.
  ASSERT_NE(init(file), 0);
  // The second display holds the context's own font and brush as its
  // previous ones, not the first display's.
  engine::karaoke_teardown();
  EXPECT_EQ(context->select(static_cast<platform::Font*>(nullptr)), font_before);
  EXPECT_EQ(context->select(static_cast<platform::Brush*>(nullptr)), brush_before);
  // Teardown fills the whole area with black.
  EXPECT_TRUE(dc_.frame().all(kBlack, 0, 0, kWidth, kHeight)) << "the area ends black";
  EXPECT_EQ(reaffiche_kok(), 0);
}

// Before any init, reaffiche_kok has nothing to redraw and returns 0. After a grey rectangle
// covers the area, a call that returns 1 must bring back the frame pixel for pixel.
TEST_F(Karaoke, ReaffichageRedrawsTheThreeRows) {
  EXPECT_EQ(reaffiche_kok(), 0) << "nothing to redraw";
  ASSERT_NE(init({.syllables = {{0, "first/"}, {1, "second/"}}}), 0);
  Frame before = dc_.frame();
  // Another window covers the area.
  auto context = platform::device_context(dc_.handle());
  platform::Brush* cover = platform::create_solid_brush(0x808080);
  platform::Brush* previous = context->select(cover);
  context->rectangle(0, 0, kWidth, kHeight);
  context->select(previous);
  platform::delete_object(cover);
  EXPECT_EQ(reaffiche_kok(), 1);
  EXPECT_EQ(dc_.frame().pixels, before.pixels);
}

// The stream is paced at speed 1, so the syllable times fall within its 120 frames. A syllable
// ending in a slash finishes its line: the line moves up to row 0 and the next line starts in row
// 1. Each step polls the frame until both highlight edges match.
TEST_F(Karaoke, HighlightGrowsSyllableBySyllableAndScrollsAtLineEnds) {
  use_capture();
  setenv("ZARNEL_AUDIO_SPEED", "1", 1);
  // About 3.1 seconds of silence.
  fixtures::TempFile stream(fixtures::silent_stream(fixtures::FrameSpec{}, 120));
  ASSERT_NE(openmp3(stream.path().c_str()), 0);
  ASSERT_NE(
      init(
          {.syllables = {{0, "One"}, {11025, "two/"}, {33075, "three"}, {44100, "four/"}, {66150, "last/"}}}),
      0);
  HostDC meter(40, 40);
  ASSERT_EQ(volumemeter(meter.handle(), 0, 0, 40, 40, 0x00FF00), 1);
  ASSERT_EQ(playmp3(0), 1);

  struct Step {
    const char* name;
    std::string row0, row1;  // highlighted text expected in rows 0 and 1
  };
  const Step steps[] = {
      {"first syllable", "", " One"},
      {"second syllable ends the line", "", " Onetwo"},
      {"scrolled", " Onetwo", " three"},
      {"grown", " Onetwo", " threefour"},
      {"scrolled again", " threefour", " last"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Row 0 has no highlight before the first scroll, and right() gives -1 for it, the same as an
    // empty expectation.
    int row0 = step.row0.empty() ? -1 : text_right(step.row0);
    int row1 = text_right(step.row1);
    EXPECT_TRUE(wait_until([&] {
      Frame frame = dc_.frame();
      return right(frame, 0, kHighlight) == row0 && right(frame, 1, kHighlight) == row1;
    }));
  }
  Frame last = dc_.frame();
  // Once the last syllable is reached, no text colour is left in the current row and row 2 stays
  // empty.
  EXPECT_EQ(right(last, 1, kText), -1) << "the current line is all highlighted";
  EXPECT_EQ(right(last, 2, kText), -1) << "no line after the last";

  // The end of the stream tears the display down.
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
  EXPECT_TRUE(dc_.frame().all(kBlack, 0, 0, kWidth, kHeight));
  EXPECT_EQ(reaffiche_kok(), 0);
}

}  // namespace
