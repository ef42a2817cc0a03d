/*
 * Implements three small widgets. A label emits clicked on a left release inside it; once made a
 * button, it also emits on Space, Enter or Select and on an accessibility press. A drag bar
 * reports left presses and moves made with the left button held. A list reports a chosen row on a
 * click, or when the keyboard moves the current row, and highlights one playing row.
 */
#include "jukebox/window_controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

namespace jukebox {

namespace {

const QString kPlayingMark = QStringLiteral(" (playing)");
const QColor kAccentColour(0x4f, 0xd6, 0xe8);

// A label made a button is one to assistive technology too: its role,
// and the press action that a click is.
class ButtonAccessible : public QAccessibleWidget {
 public:
  explicit ButtonAccessible(ClickableLabel* label) : QAccessibleWidget(label, QAccessible::Button) {}
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      static_cast<ClickableLabel*>(widget())->click();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }
};

QAccessibleInterface* buttonAccessible(const QString& className, QObject* object) {
  auto* label = qobject_cast<ClickableLabel*>(object);
  // The factory is asked about every object. Returning null for anything but a button label lets
  // Qt's default interface serve it.
  if (className != QLatin1String(ClickableLabel::staticMetaObject.className()) || !label ||
      !label->isButton()) {
    return nullptr;
  }
  return new ButtonAccessible(label);
}

}  // namespace

void ClickableLabel::makeButton(const QString& name) {
  // The static initialiser installs the factory once per process, however many labels become
  // buttons.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&buttonAccessible);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(name);
  setToolTip(name);
  setCursor(Qt::PointingHandCursor);
}

void ClickableLabel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Enter on the keypad comes with the keypad's modifier.
  if (isButton() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select)) {
    event->accept();
    emit clicked();
    return;
  }
  QLabel::keyPressEvent(event);
}

void ClickableLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setPen(QPen(kAccentColour, 1, Qt::DotLine));
  // The rectangle is shrunk by one on the right and bottom so that the dotted frame's right and
  // bottom edges fall inside the widget instead of one pixel past it.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Accepting the press makes this label the grabber, so the release comes here rather than to the
// parent.
void ClickableLabel::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Releasing outside the label cancels the click, as with a push button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void DragBar::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) emit grabbed();
}

void DragBar::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (event->buttons() == Qt::LeftButton) emit dragged(event->position().toPoint());
}

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { emit chosen(row(item)); });
}

void ListBox::setEntries(const QStringList& entries) {
  bool same = count() == entries.size();
  for (int k = 0; same && k < count(); ++k) same = item(k)->text() == entries[k];
  if (same) return;
  // Signals are blocked while the list is rebuilt, so clearing and refilling emit nothing to
  // listeners. The playing mark is reset because its row is gone.
  const QSignalBlocker quiet(this);
  clear();
  addItems(entries);
  playingRow_ = -1;
}

void ListBox::markPlaying(int row) {
  // A row past the end, as after a shorter list was set, is taken as none.
  if (row >= count()) row = -1;
  if (row == playingRow_) return;
  if (playingRow_ >= 0) showMark(playingRow_, false);
  if (row >= 0) showMark(row, true);
  playingRow_ = row;
}

void ListBox::showMark(int row, bool playing) {
  QListWidgetItem* entry = item(row);
  QFont font = entry->font();
  font.setBold(playing);
  entry->setFont(font);
  entry->setForeground(playing ? QBrush(kAccentColour) : QBrush());
  entry->setData(Qt::AccessibleTextRole, playing ? entry->text() + kPlayingMark : QVariant());
}

void ListBox::keyPressEvent(QKeyEvent* event) {
  // Space is the player's (play or pause): moving the selection chooses.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    event->ignore();
    return;
  }
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  // Only a move to a real row reports a choice; keys that leave the row as it was, or clear it,
  // report nothing.
  if (currentRow() != before && currentRow() >= 0) emit chosen(currentRow());
}

}  // namespace jukebox
