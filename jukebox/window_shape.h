// The window's outline and its measures in twips (1/1440 inch).
#pragma once

#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QRegion>

#include <array>
#include <cstdint>

class QScreen;

namespace jukebox {

constexpr int kDesignTwipsPerPixel = 15;

// The outline in device pixels: the list panel's rectangle and the
// polygon of the band and right column, scaled from design pixels.
struct WindowOutline {
  QRect rectangle;  // left and top inside, right and bottom outside
  QPolygon polygon;
};

WindowOutline scaledOutline(float xScale, float yScale, int16_t xOffset, int16_t yOffset,
                            double twipsPerPixelX, double twipsPerPixelY);

// The rectangle united with the even-odd polygon.
QRegion buildWindowRegion(float xScale, float yScale, int16_t xOffset, int16_t yOffset, double twipsPerPixelX,
                          double twipsPerPixelY);

struct TwipsPerPixel {
  double x = kDesignTwipsPerPixel;
  double y = kDesignTwipsPerPixel;
};
TwipsPerPixel twipsPerPixelOf(const QScreen* screen);

// A place given as left, top, width, height in twips, in pixels.
QRect twipsToPixels(int left, int top, int width, int height, TwipsPerPixel scale);

}  // namespace jukebox
