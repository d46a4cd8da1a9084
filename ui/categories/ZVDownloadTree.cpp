/*
 * Turns the mouse and drag events of the category pane into node selection and one drop signal. A
 * drag that carries download ids sets a flag and saves the current node; moves then select
 * whatever node is under the cursor. Leaving and dropping both end in the same clean-up, which
 * puts the saved node back. A drop on a category node finally emits the ids with that node's
 * value.
 */
#include "ui/categories/ZVDownloadTree.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "ui/list/DownloadIdsMime.h"

CZVDownloadTree::CZVDownloadTree(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("CZVDownloadTree"));
  setHeaderHidden(true);
  setColumnCount(1);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setExpandsOnDoubleClick(false);
  setUniformRowHeights(true);
  setContextMenuPolicy(Qt::CustomContextMenu);
}

bool CZVDownloadTree::AcceptsDrop(const QTreeWidgetItem* item) {
  return item != nullptr && item->data(0, CategoryNodeRole).toBool();
}

void CZVDownloadTree::dragEnterEvent(QDragEnterEvent* e) {
  if (!e->mimeData()->hasFormat(kDownloadIdsMime)) {
    e->ignore();
    return;
  }
  // Saved before the first move changes the selection, since EndDrag can only restore what was
  // current here.
  remembered_ = currentItem();
  dragging_ = true;
  e->acceptProposedAction();
}

void CZVDownloadTree::dragMoveEvent(QDragMoveEvent* e) {
  if (!dragging_) {
    e->ignore();
    return;
  }
  QTreeWidgetItem* over = itemAt(e->position().toPoint());
  if (over != nullptr) setCurrentItem(over);
  if (AcceptsDrop(over)) {
    e->setDropAction(Qt::MoveAction);
    e->accept();
  } else {
    // Over blank space the saved node is selected again, so no node looks like a target.
    if (over == nullptr && remembered_ != nullptr) setCurrentItem(remembered_);
    e->ignore();
  }
}

void CZVDownloadTree::EndDrag() {
  // The selection goes back first, while the flag still keeps the list from
  // reloading; then the flag is cleared, so selecting works again.
  if (remembered_ != nullptr) setCurrentItem(remembered_);
  remembered_ = nullptr;
  dragging_ = false;
}

void CZVDownloadTree::dragLeaveEvent(QDragLeaveEvent* e) {
  EndDrag();
  e->accept();
}

void CZVDownloadTree::dropEvent(QDropEvent* e) {
  QTreeWidgetItem* target = itemAt(e->position().toPoint());
  const std::vector<uint32_t> ids = DecodeDownloadIds(e->mimeData());
  // Target and ids are read first. Ending the drag before the signal means its receivers already
  // see Dragging() as false and the old selection restored.
  EndDrag();
  if (!AcceptsDrop(target) || ids.empty()) {
    e->ignore();
    return;
  }
  e->setDropAction(Qt::MoveAction);
  e->accept();
  emit downloadsDropped(ids, target->data(0, ValueRole).toUInt());
}

void CZVDownloadTree::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click neither expands nor collapses a node.
  e->accept();
}
