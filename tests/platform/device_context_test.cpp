// Device contexts: the drawing semantics the displays rely on.
#include <gtest/gtest.h>

#include "platform/device_context.h"

namespace {

using platform::ColourRef;
using platform::DeviceContext;
using platform::rgb;

constexpr ColourRef kRed = rgb(255, 0, 0);
constexpr ColourRef kBlue = rgb(0, 0, 255);
constexpr ColourRef kGreen = rgb(0, 200, 0);

// Rows from the top: two rows of zero bits, two of one bits, twice.
constexpr uint8_t kStripes[16] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

TEST(DeviceContext, RectangleFillsInsideLeftTopAndOutlinesWithThePen) {
  // Colour references are 0x00BBGGRR whatever the surface stores.
  EXPECT_EQ(kRed, 0x0000FFu);
  // Each pass draws the same rectangle, once with its corners in order and once with them swapped.
  // The swapped call (6,8,2,3) must give exactly the same pixels as (2,3,6,8), so the corners are
  // put in order before drawing.
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "corners given in reverse" : "corners in order");
    DeviceContext dc(10, 10);
    platform::Pen* pen = platform::create_pen(1, kRed);
    platform::Brush* brush = platform::create_solid_brush(kBlue);
    // The select calls hand back the stock pen and brush. These are selected again at the end of
    // the loop before the deletes, because a pen or brush that is still selected cannot be
    // deleted.
    platform::Pen* stock_pen = dc.select(pen);
    platform::Brush* stock_brush = dc.select(brush);
    if (swapped) {
      dc.rectangle(6, 8, 2, 3);
    } else {
      dc.rectangle(2, 3, 6, 8);
    }
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        // The right and bottom corners are exclusive. rectangle(2,3,6,8) covers x 2..5 and y 3..7,
        // a 4 by 5 block whose one-pixel outer ring is the pen's red. For example, (2,3) is red,
        // (3,4) is blue, and (6,8) keeps the surface's white.
        bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
        bool edge = x == 2 || x == 5 || y == 3 || y == 7;
        ColourRef expected = !inside ? platform::kWhite : edge ? kRed : kBlue;
        EXPECT_EQ(dc.pixel(x, y), expected) << "at " << x << "," << y;
      }
    }
    dc.select(stock_pen);
    dc.select(stock_brush);
    EXPECT_TRUE(platform::delete_object(pen));
    EXPECT_TRUE(platform::delete_object(brush));
  }
}

TEST(DeviceContext, PatternBrushPaintsZeroBitsInTextColourOneBitsInBackground) {
  DeviceContext dc(24, 24);
  // In kStripes the zero and one rows alternate in pairs, so the pattern repeats every four rows
  // of the surface.
  platform::Bitmap* bitmap = platform::create_bitmap(8, 8, kStripes);
  platform::Brush* stripes = platform::create_pattern_brush(bitmap);
  // The brush keeps its pattern once the bitmap is gone.
  EXPECT_TRUE(platform::delete_object(bitmap));
  platform::Brush* stock = dc.select(stripes);
  dc.set_text_colour(kGreen);
  dc.set_background_colour(platform::kBlack);
  // Two fills at different places: the pattern lines up with the surface.
  dc.rectangle(0, 0, 12, 24);
  // The second fill starts at y 5, which is not a multiple of four. Row 6 must be 6 % 4 = 2, that
  // is black. If the pattern were anchored at the rectangle's own corner, row 6 would be its row 1
  // and would come out green.
  dc.rectangle(12, 5, 24, 21);
  // Rows 6..19 lie inside both fills. Column 5 is in the first fill and column 17 in the second.
  for (int y = 6; y < 20; ++y) {
    // Zero bits take the text colour and one bits take the background colour. Row 8 gives 8 % 4 =
    // 0, so it is green; row 10 is black.
    ColourRef expected = y % 4 < 2 ? kGreen : platform::kBlack;
    EXPECT_EQ(dc.pixel(5, y), expected) << "row " << y;
    EXPECT_EQ(dc.pixel(17, y), expected) << "row " << y;
  }
  // The colours are those in force when the brush paints.
  dc.set_text_colour(kBlue);
  dc.rectangle(0, 0, 12, 24);
  // Row 8 is a zero-bit row. It now shows blue, so the brush reads the text colour at paint time
  // and not when the brush was selected.
  EXPECT_EQ(dc.pixel(5, 8), kBlue);
  dc.select(stock);
  EXPECT_TRUE(platform::delete_object(stripes));
}

TEST(DeviceContext, SelectionHandsBackThePreviousObjectAndGuardsDeletion) {
  DeviceContext dc(4, 4);
  platform::Brush* first = platform::create_solid_brush(kRed);
  platform::Brush* second = platform::create_solid_brush(kBlue);
  platform::Brush* stock = dc.select(first);
  EXPECT_EQ(dc.select(second), first);
  // The delete is refused while the brush is selected, and it is always refused for a stock
  // object.
  EXPECT_FALSE(platform::delete_object(second)) << "selected objects stay";
  EXPECT_FALSE(platform::delete_object(stock)) << "stock objects stay";
  EXPECT_EQ(dc.select(stock), second);
  EXPECT_TRUE(platform::delete_object(first));
  EXPECT_TRUE(platform::delete_object(second));
}

TEST(DeviceContext, TextSitsBelowItsTopLeftCornerWithOrWithoutItsBackground) {
  for (auto mode : {platform::BackgroundMode::Opaque, platform::BackgroundMode::Transparent}) {
    bool opaque = mode == platform::BackgroundMode::Opaque;
    SCOPED_TRACE(opaque ? "opaque" : "transparent");
    DeviceContext dc(120, 40);
    platform::Font* font = platform::create_font(-16, "Arial");
    platform::Font* stock = dc.select(font);
    dc.set_text_colour(kRed);
    dc.set_background_colour(kBlue);
    dc.set_background_mode(mode);
    ASSERT_TRUE(dc.text_out(10, 12, "Hello \xE9t\xE9"));
    int red = 0, blue = 0, red_outside = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 120; ++x) {
        ColourRef c = dc.pixel(x, y);
        // The allowed band starts at the given point and runs 20 rows down. Red anywhere above it,
        // left of it or below it fails, so the point is the text's top-left corner.
        bool in_cell = x >= 10 && y >= 12 && y < 12 + 20;
        red += c == kRed;
        blue += c == kBlue;
        red_outside += c == kRed && !in_cell;
      }
    }
    EXPECT_GT(red, 40);
    EXPECT_EQ(red_outside, 0);
    // Blue, the background colour, appears only when the mode is opaque.
    EXPECT_EQ(blue > 0, opaque);
    dc.select(stock);
    EXPECT_TRUE(platform::delete_object(font));
  }
}

}  // namespace
