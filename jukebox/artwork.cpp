/*
 * Paints every picture the jukebox shows with QPainter instead of loading image files: the
 * window's skin, three disc buttons, two digit buttons, an information mark and the program and
 * tray icons. The shared helpers in the anonymous namespace build up the larger pictures: skin()
 * combines the window outline, wells, round buttons and the logo, and the disc helpers serve the
 * disc buttons, the logo and the icon. Each public function makes a new pixmap on every call and
 * keeps no state between calls.
 */
#include "jukebox/artwork.h"

#include "jukebox/window_shape.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace jukebox::artwork {

namespace {

// Palette shared by the skin, the buttons and the icons; kAccent is the cyan used for highlights,
// the middle digit and the icon's letter.
const QColor kBodyLight(0x3a, 0x4d, 0x74);
const QColor kBodyDark(0x12, 0x19, 0x2c);
const QColor kEdgeLight(0x8d, 0xa6, 0xd8);
const QColor kAccent(0x4f, 0xd6, 0xe8);
const QColor kWell(0x07, 0x0b, 0x14);

// Fills the new pixmap with transparency, so anything the caller does not paint stays see-through
// (outside the skin's outline, around the discs).
QPixmap blank(int width, int height) {
  QPixmap picture(width, height);
  picture.fill(Qt::transparent);
  return picture;
}

void antialiased(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
}

// Builds the union of the outline's rectangle and its closed polygon from scaledOutline, taken at
// kDesignTwipsPerPixel on both axes, so the skin is filled, clipped and stroked to that one shape.
QPainterPath outlinePath() {
  const WindowOutline outline = scaledOutline(1, 1, 0, 0, kDesignTwipsPerPixel, kDesignTwipsPerPixel);
  QPainterPath path;
  path.addRect(QRectF(outline.rectangle));
  QPainterPath polygon;
  polygon.addPolygon(QPolygonF(outline.polygon));
  polygon.closeSubpath();
  return path.united(polygon);
}

// A sunken rounded well, for the name lines, the lists and the buttons.
void well(QPainter& painter, const QRectF& area, qreal radius) {
  // Draws a dark fill with a translucent black edge, then a faint white ring grown by one pixel on
  // every side with its radius grown by one, so the corners stay concentric and the well looks
  // sunken. Callers pass .5 coordinates so that one-pixel pens land on whole pixels.
  painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
  painter.setBrush(kWell);
  painter.drawRoundedRect(area, radius, radius);
  painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(area.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
}

// A small round button face with a mark drawn by `mark` inside.
template <typename Mark>
void roundButton(QPainter& painter, QPointF centre, Mark mark) {
  // The gradient's centre sits 2 px up and left of the face, with radius 9 against the face's 7.5,
  // so the light falls on the top left. The white round-capped pen is set last, and `mark` draws
  // with it.
  QRadialGradient face(centre - QPointF(2, 2), 9);
  face.setColorAt(0, QColor(0x5d, 0x73, 0xa3));
  face.setColorAt(1, QColor(0x1b, 0x25, 0x3d));
  painter.setPen(QPen(kEdgeLight.darker(130), 1));
  painter.setBrush(face);
  painter.drawEllipse(centre, 7.5, 7.5);
  painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  mark(centre);
}

void drawDiscBody(QPainter& painter, const QRectF& box) {
  const QPointF centre = box.center();
  // Shrinks the radius by one so the 1-pixel edge stays inside the box: a 30-pixel box gives
  // radius 14. Both gradient ends share one colour so the sweep has no seam at 30 degrees.
  const qreal radius = box.width() / 2 - 1;
  QConicalGradient sheen(centre, 30);
  sheen.setColorAt(0.00, QColor(0xe6, 0xea, 0xf2));
  sheen.setColorAt(0.15, QColor(0xb6, 0xd8, 0xf5));
  sheen.setColorAt(0.30, QColor(0xf3, 0xd9, 0xf0));
  sheen.setColorAt(0.50, QColor(0xc9, 0xcf, 0xdb));
  sheen.setColorAt(0.65, QColor(0xd9, 0xf2, 0xd4));
  sheen.setColorAt(0.80, QColor(0xb9, 0xc6, 0xf0));
  sheen.setColorAt(1.00, QColor(0xe6, 0xea, 0xf2));
  painter.setPen(QPen(QColor(0x4a, 0x55, 0x6b), 1));
  painter.setBrush(sheen);
  painter.drawEllipse(centre, radius, radius);
  painter.setPen(QPen(QColor(255, 255, 255, 90), 0.8));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, radius * 0.72, radius * 0.72);
}

void drawDiscHole(QPainter& painter, const QRectF& box) {
  const QPointF centre = box.center();
  // Draws a hub at 0.30 of the radius and a dark hole at 0.13: 4.2 and 1.8 px on a 30-pixel disc.
  // The pen from the hub is kept for the hole.
  const qreal radius = box.width() / 2 - 1;
  painter.setPen(QPen(QColor(0x6a, 0x74, 0x88), 1));
  painter.setBrush(QColor(0xd0, 0xd6, 0xe2));
  painter.drawEllipse(centre, radius * 0.30, radius * 0.30);
  painter.setBrush(kWell);
  painter.drawEllipse(centre, radius * 0.13, radius * 0.13);
}

void drawSectorLines(QPainter& painter, const QRectF& box, int sectors) {
  const QPointF centre = box.center();
  const qreal radius = box.width() / 2 - 1;
  painter.setPen(QPen(QColor(0x3a, 0x44, 0x5c), 1.1));
  for (int k = 0; k < sectors; ++k) {
    // Spaces the spokes evenly and turns them by pi/8. With 6 sectors they fall at 22.5, 82.5,
    // 142.5 degrees and so on, measured clockwise on screen because y grows downward.
    const double angle = 2 * M_PI * k / sectors + M_PI / 8;
    painter.drawLine(centre, centre + QPointF(std::cos(angle), std::sin(angle)) * radius);
  }
}

QPixmap discPicture(int sectors, bool markOne) {
  QPixmap picture = blank(30, 30);
  QPainter painter(&picture);
  antialiased(painter);
  const QRectF box(0, 0, 30, 30);
  drawDiscBody(painter, box);
  // The wedge runs from -82.5 to -22.5 degrees in Qt's counter-clockwise arc angles, which on
  // screen is 22.5 to 82.5 clockwise: exactly between the first two spokes. It is painted before
  // the spokes and the hub so they sit on top of it.
  if (markOne) {
    const qreal radius = box.width() / 2 - 1;
    QPainterPath sector;
    sector.moveTo(box.center());
    sector.arcTo(QRectF(box.center() - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)), -82.5, 60);
    sector.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2a, 0xb7, 0xcf, 220));
    painter.drawPath(sector);
  }
  if (sectors > 0) drawSectorLines(painter, box, sectors);
  drawDiscHole(painter, box);
  return picture;
}

QPixmap digitsPicture(const char* digits, const int (&lift)[3]) {
  // Unlike blank(), this fills with opaque black. Three 10-pixel cells start at x 2, 12 and 22 and
  // end at 32, inside the 33-pixel frame. `digits` must hold at least three characters.
  QPixmap picture(33, 33);
  picture.fill(Qt::black);
  QPainter painter(&picture);
  antialiased(painter);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(13);
  font.setBold(true);
  painter.setFont(font);
  for (int k = 0; k < 3; ++k) {
    painter.setPen(k == 1 ? kAccent : QColor(0xf2, 0xf4, 0xf8));
    // `lift` moves each glyph vertically: {-4, 4, -1} raises the first by 4 and lowers the middle
    // by 4, so the digits look scattered.
    painter.drawText(QRectF(2 + 10 * k, 9 + lift[k], 10, 15), Qt::AlignCenter, QString(QChar(digits[k])));
  }
  painter.setPen(QPen(QColor(0x2f, 0x3b, 0x55), 1));
  painter.drawRect(QRectF(0.5, 0.5, 32, 32));
  return picture;
}

void drawLogo(QPainter& painter, const QRectF& area) {
  // A disc rising behind the name, in the logo's left half.
  const QRectF halo(area.left() + 2, area.top() + 3, 30, 30);
  // The glow fades to nothing at 18 px, but the ellipse is 6 px larger on every side (radius 21),
  // so its edge does not show.
  QRadialGradient glow(halo.center(), 18);
  glow.setColorAt(0, QColor(0x4f, 0xd6, 0xe8, 140));
  glow.setColorAt(1, QColor(0x4f, 0xd6, 0xe8, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(halo.adjusted(-6, -6, 6, 6));
  drawDiscBody(painter, halo);
  drawDiscHole(painter, halo);

  QFont name(QStringLiteral("Liberation Sans"));
  name.setPixelSize(19);
  name.setBold(true);
  name.setItalic(true);
  name.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
  QPainterPath text;
  // The name starts at left+27 and overlaps the right edge of the disc, which ends at left+32.
  text.addText(area.left() + 27, area.top() + 30, name, QStringLiteral("ZEMBA"));
  QLinearGradient chrome(0, area.top() + 12, 0, area.top() + 32);
  chrome.setColorAt(0, Qt::white);
  chrome.setColorAt(0.55, QColor(0xb8, 0xc8, 0xe6));
  chrome.setColorAt(1, kAccent);
  // The text path is stroked dark at 2.2 px first, then filled with the chrome gradient; the fill
  // covers the inner half of the stroke and leaves a thin dark outline.
  painter.setPen(QPen(QColor(0x05, 0x08, 0x12), 2.2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(text);
  painter.setPen(Qt::NoPen);
  painter.setBrush(chrome);
  painter.drawPath(text);

  QFont tagline(QStringLiteral("Liberation Sans"));
  tagline.setPixelSize(8);
  tagline.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
  painter.setFont(tagline);
  painter.setPen(QColor(0xa9, 0xb9, 0xdb));
  painter.drawText(QRectF(area.left() + 29, area.top() + 34, 70, 10), Qt::AlignLeft,
                   QStringLiteral("JUKEBOX"));
  painter.setPen(QPen(kAccent, 1));
  // With the skin's area (200, 144, 93, 53), QRectF::right() is 293, so the underline ends at x
  // 291.
  painter.drawLine(QPointF(area.left() + 29, area.top() + 45.5),
                   QPointF(area.right() - 2, area.top() + 45.5));
}

}  // namespace

QPixmap skin() {
  QPixmap picture = blank(324, 200);
  QPainter painter(&picture);
  antialiased(painter);
  const QPainterPath outline = outlinePath();

  QLinearGradient body(0, 0, 0, 200);
  body.setColorAt(0, kBodyLight);
  body.setColorAt(0.35, QColor(0x22, 0x2f, 0x4b));
  body.setColorAt(1, kBodyDark);
  painter.setPen(Qt::NoPen);
  painter.setBrush(body);
  painter.drawPath(outline);

  // Fine grooves across the band, clipped to the outline.
  painter.save();
  // The clip is saved and restored so that it reaches only the grooves and the shine. Lines every
  // 3 px from y 3 to 198 give 66 grooves.
  painter.setClipPath(outline);
  painter.setPen(QPen(QColor(255, 255, 255, 14), 1));
  for (int y = 3; y < 200; y += 3) painter.drawLine(0, y, 324, y);
  QLinearGradient shine(0, 0, 0, 30);
  shine.setColorAt(0, QColor(255, 255, 255, 60));
  shine.setColorAt(1, QColor(255, 255, 255, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(shine);
  painter.drawRect(0, 0, 324, 30);
  painter.restore();

  // The edge is stroked after the clip is restored, so the part of the line outside the outline is
  // not cut away.
  painter.setPen(QPen(kEdgeLight, 1.2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outline);

  // Name lines, list area, and the wells of the pictures.
  well(painter, QRectF(9.5, 9.5, 182, 22), 4);
  well(painter, QRectF(9.5, 33.5, 182, 22), 4);
  well(painter, QRectF(5.5, 77.5, 187, 116), 5);
  painter.setPen(QPen(kAccent, 1));
  painter.drawLine(QPointF(14, 58.5), QPointF(187, 58.5));
  // One dark panel carries the disc, the drive letter and the picture buttons.
  well(painter, QRectF(207.5, 11.5, 78, 113), 6);
  painter.setPen(QPen(QColor(255, 255, 255, 28), 1));
  painter.drawLine(QPointF(211, 48.5), QPointF(282, 48.5));
  painter.drawLine(QPointF(211, 84.5), QPointF(282, 84.5));

  // The close mark, the question mark and the dash of the hotspots.
  roundButton(painter, QPointF(304.5, 20.5), [&](QPointF c) {
    painter.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
    painter.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
  });
  roundButton(painter, QPointF(304.5, 36.5), [&](QPointF c) {
    QFont mark(QStringLiteral("Liberation Sans"));
    mark.setPixelSize(11);
    mark.setBold(true);
    painter.setFont(mark);
    painter.drawText(QRectF(c.x() - 6, c.y() - 7, 12, 14), Qt::AlignCenter, QStringLiteral("?"));
  });
  roundButton(painter, QPointF(304.5, 52.5),
              [&](QPointF c) { painter.drawLine(c + QPointF(-3.5, 0), c + QPointF(3.5, 0)); });

  // The logo's area ends at y 197, inside the 200-pixel skin.
  drawLogo(painter, QRectF(200, 144, 93, 53));
  return picture;
}

// The same 30-pixel disc with no spokes, with six spokes, and with six spokes and the first wedge
// filled.
QPixmap disc() { return discPicture(0, false); }
QPixmap discInSectors() { return discPicture(6, false); }
QPixmap discSectorMarked() { return discPicture(6, true); }

QPixmap digitsInOrder() {
  static const int level[3] = {0, 0, 0};
  return digitsPicture("123", level);
}

QPixmap digitsOutOfOrder() {
  static const int scattered[3] = {-4, 4, -1};
  return digitsPicture("312", scattered);
}

QPixmap informationMark() {
  QPixmap picture(33, 33);
  picture.fill(Qt::black);
  QPainter painter(&picture);
  antialiased(painter);
  painter.setPen(QPen(kAccent, 2));
  painter.setBrush(QColor(0x10, 0x1a, 0x2e));
  painter.drawEllipse(QPointF(16.5, 16.5), 12, 12);
  QFont mark(QStringLiteral("Liberation Serif"));
  mark.setPixelSize(17);
  mark.setBold(true);
  mark.setItalic(true);
  painter.setFont(mark);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, 0, 33, 33), Qt::AlignCenter, QStringLiteral("i"));
  painter.setPen(QPen(QColor(0x2f, 0x3b, 0x55), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(0.5, 0.5, 32, 32));
  return picture;
}

// Every coordinate below is in a 64-pixel design space. For example, size 32 scales by 0.5, so the
// 60-pixel disc at offset 2 becomes 30 px at offset 1, and pen widths halve with it.
QPixmap programIcon(int size) {
  QPixmap picture = blank(size, size);
  QPainter painter(&picture);
  antialiased(painter);
  // Drawn at 64 pixels, scaled to the size asked for.
  painter.scale(size / 64.0, size / 64.0);
  const QRectF box(2, 2, 60, 60);
  drawDiscBody(painter, box);
  drawDiscHole(painter, box);
  QFont letter(QStringLiteral("Liberation Sans"));
  letter.setPixelSize(34);
  letter.setBold(true);
  letter.setItalic(true);
  QPainterPath z;
  // The Z's outline is stroked at 3 px and then filled with the accent colour over it, as the
  // logo's name is.
  z.addText(17, 46, letter, QStringLiteral("Z"));
  painter.setPen(QPen(QColor(0x05, 0x08, 0x12), 3));
  painter.drawPath(z);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kAccent);
  painter.drawPath(z);
  painter.end();
  return picture;
}

// Built from a 64-pixel program icon, which is its design size, so it is drawn with no scaling.
QIcon trayIcon() { return QIcon(programIcon(64)); }

}  // namespace jukebox::artwork
