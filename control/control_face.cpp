/*
 * Paints the 64 x 64 control picture into an image on each call; the about box and ControlFace
 * each take their own pixmap of it. ControlFace paints that pixmap unscaled and holds itself at
 * kFacePixels square. It resizes in resizeEvent whenever the host changes its size, and once more
 * on the first timer tick after construction.
 */
#include "control/control_face.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace pemraxctl {

namespace {
QImage draw_face() {
  // RGB888 has no alpha channel; the gradient fill below covers every pixel, so no uninitialised
  // bytes show.
  QImage image(kFacePixels, kFacePixels, QImage::Format_RGB888);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, kFacePixels);
  sky.setColorAt(0, QColor(28, 44, 92));
  sky.setColorAt(1, QColor(8, 14, 36));
  p.fillRect(image.rect(), sky);

  // A disc with grooves and a warm label: music on a record.
  QRadialGradient vinyl(QPointF(30, 30), 26);
  vinyl.setColorAt(0, QColor(60, 60, 70));
  vinyl.setColorAt(1, QColor(15, 15, 20));
  p.setBrush(vinyl);
  p.setPen(QPen(QColor(120, 140, 200), 1));
  p.drawEllipse(QPointF(30, 30), 25, 25);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(80, 80, 95), 0.6));
  // Draws grooves at radii 12, 15, 18 and 21, between the label's radius of 8 and the rim at 25.
  for (int r = 12; r < 24; r += 3) p.drawEllipse(QPointF(30, 30), r, r);
  p.setBrush(QColor(240, 150, 40));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(30, 30), 8, 8);
  p.setBrush(QColor(8, 14, 36));
  p.drawEllipse(QPointF(30, 30), 1.5, 1.5);

  // A play triangle in the corner.
  QPainterPath play;
  play.moveTo(44, 42);
  play.lineTo(60, 51);
  play.lineTo(44, 60);
  play.closeSubpath();
  p.setBrush(QColor(250, 250, 250));
  p.setPen(QPen(QColor(28, 44, 92), 1.5));
  p.drawPath(play);
  return image;
}
}  // namespace

QPixmap face_picture() { return QPixmap::fromImage(draw_face()); }

ControlFace::ControlFace(QWidget* parent) : QWidget(parent), picture_(face_picture()) {
  setObjectName("PemraxMp3");
  resize(kFacePixels, kFacePixels);
  timer1_.setObjectName("Timer1");
  // Fires as soon as the event loop runs; first_tick stops the timer, so this resize happens only
  // once.
  timer1_.setInterval(1);
  connect(&timer1_, &QTimer::timeout, this, &ControlFace::first_tick);
  timer1_.start();
}

void ControlFace::paintEvent(QPaintEvent*) { QPainter(this).drawPixmap(0, 0, picture_); }

void ControlFace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Resizes only when the size differs, so the resize it triggers ends here instead of repeating.
  if (width() != kFacePixels || height() != kFacePixels) resize(kFacePixels, kFacePixels);
}

void ControlFace::first_tick() {
  timer1_.stop();
  resize(kFacePixels, kFacePixels);
}

}  // namespace pemraxctl
