/*
 * Scales a fixed design outline, a rectangle joined to a nine-point polygon, to device pixels for
 * the window's shape. It also converts twip measures to pixels using the screen's logical dots per
 * inch.
 */
#include "jukebox/window_shape.h"

#include "jukebox/number_text.h"

#include <QScreen>

namespace jukebox {

namespace {

constexpr QPoint kRectangleTopLeft{1, 72};
constexpr QPoint kRectangleBottomRight{194, 198};  // outside
constexpr std::array<QPoint, 9> kPolygon{
    {{0, 0}, {324, -1}, {324, 73}, {299, 98}, {299, 198}, {198, 198}, {198, 67}, {0, 67}, {0, 1}}};

}  // namespace

WindowOutline scaledOutline(float xScale, float yScale, int16_t xOffset, int16_t yOffset,
                            double twipsPerPixelX, double twipsPerPixelY) {
  // A design pixel is 15 twips, so at 96 dpi (15 twips per pixel) and scale 1 the factor is 1. At
  // 144 dpi (10 twips per pixel) it is 1.5, and design x 194 becomes 291.
  const float xFactor = xScale * kDesignTwipsPerPixel / static_cast<float>(twipsPerPixelX);
  const float yFactor = yScale * kDesignTwipsPerPixel / static_cast<float>(twipsPerPixelY);
  auto scale = [&](QPoint design) {
    return QPoint(roundHalfEven(design.x() * xFactor) + xOffset,
                  roundHalfEven(design.y() * yFactor) + yOffset);
  };
  WindowOutline outline;
  // The bottom-right design point lies outside, so one is taken off to give QRect's inclusive
  // corner.
  outline.rectangle = QRect(scale(kRectangleTopLeft), scale(kRectangleBottomRight) - QPoint(1, 1));
  for (const QPoint& point : kPolygon) outline.polygon << scale(point);
  return outline;
}

QRegion buildWindowRegion(float xScale, float yScale, int16_t xOffset, int16_t yOffset, double twipsPerPixelX,
                          double twipsPerPixelY) {
  const WindowOutline outline =
      scaledOutline(xScale, yScale, xOffset, yOffset, twipsPerPixelX, twipsPerPixelY);
  return QRegion(outline.rectangle).united(QRegion(outline.polygon, Qt::OddEvenFill));
}

TwipsPerPixel twipsPerPixelOf(const QScreen* screen) {
  // With no screen, the design default of 15 twips per pixel is kept.
  if (!screen) return {};
  return {1440.0 / screen->logicalDotsPerInchX(), 1440.0 / screen->logicalDotsPerInchY()};
}

QRect twipsToPixels(int left, int top, int width, int height, TwipsPerPixel scale) {
  auto x = [&](int twips) { return roundHalfEven(twips / scale.x); };
  auto y = [&](int twips) { return roundHalfEven(twips / scale.y); };
  return QRect(x(left), y(top), x(width), y(height));
}

}  // namespace jukebox
