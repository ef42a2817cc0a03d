#include "jukebox/window_controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>

namespace jukebox {

void ClickableLabel::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void DragBar::mousePressEvent(QMouseEvent* event) { event->accept(); }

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
  const QSignalBlocker quiet(this);
  clear();
  addItems(entries);
}

void ListBox::keyPressEvent(QKeyEvent* event) {
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  if (currentRow() != before && currentRow() >= 0) emit chosen(currentRow());
}

}  // namespace jukebox
