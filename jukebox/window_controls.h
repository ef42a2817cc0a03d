// The small controls of the jukebox window: pictures and labels that
// report clicks, the logo's drag bar, and list boxes that report the
// user's choice by mouse or keyboard.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QWidget>

namespace jukebox {

// A picture or text that reports a click: press and release inside it.
class ClickableLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  // Makes the label a button for the keyboard and for assistive
  // technology: reached with Tab, pressed with Space or Enter, its focus
  // framed, and named `name` with the role of a button.
  void makeButton(const QString& name);
  bool isButton() const { return focusPolicy() != Qt::NoFocus; }
  void click() { emit clicked(); }
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// A transparent place over the logo that reports the left button's press
// and pointer moves made while the left button alone is held, with the
// pointer's place inside it.
class DragBar : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
 signals:
  void grabbed();
  void dragged(QPoint pointer);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

// A list whose choice is made by a click or by moving the selection with
// the keyboard.
class ListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit ListBox(QWidget* parent);
  // Shows `entries`, leaving the list alone when it already shows them.
  void setEntries(const QStringList& entries);
  // Marks the entry of the playing track, for the eye and for a screen
  // reader; -1 marks none.
  void markPlaying(int row);
  int playingRow() const { return playingRow_; }
 signals:
  void chosen(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showMark(int row, bool playing);
  int playingRow_ = -1;
};

}  // namespace jukebox
