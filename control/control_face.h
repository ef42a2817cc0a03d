// The control's face on the host's window: a fixed 960 x 960-twip picture
// that snaps back to that size whenever the host resizes it.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace pemraxctl {

constexpr int kTwipsPerPixel = 15;  // at 96 dots per inch
constexpr int kFaceTwips = 960;
constexpr int kFacePixels = kFaceTwips / kTwipsPerPixel;

// The 64 x 64, 24-bit picture of the face and the about box.
QPixmap face_picture();

class ControlFace : public QWidget {
  Q_OBJECT
 public:
  explicit ControlFace(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void first_tick();
  QPixmap picture_;
  QTimer timer1_;
};

}  // namespace pemraxctl
