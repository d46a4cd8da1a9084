/*
 * Sets a tree view up as a flat, multi-select report list whose rows can only be dragged out, and
 * works out which rows are on screen. Sorting and both context menus are left to whoever connects
 * to the signals, so the view itself never reorders its rows.
 */
#include "ui/list/ZVListCtrl.h"

#include <QHeaderView>

CZVListCtrl::CZVListCtrl(QWidget* parent) : QTreeView(parent) {
  setObjectName(QStringLiteral("CZVListCtrl"));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  // The selection colours mark the rows; a focus frame drawn over them by the
  // style would tint the row colours.
  setAllColumnsShowFocus(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSortingEnabled(false);  // the list service sorts
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::MoveAction);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setExpandsOnDoubleClick(false);
  setTextElideMode(Qt::ElideRight);
  header()->setSectionsMovable(true);
  header()->setStretchLastSection(false);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(true);
  header()->setContextMenuPolicy(Qt::CustomContextMenu);
  header()->setHighlightSections(false);
  header()->setMinimumSectionSize(16);
}

void CZVListCtrl::VisibleRows(int& first, int& last) const {
  first = 0;
  last = -1;
  if (model() == nullptr || model()->rowCount() == 0) return;
  const QModelIndex top = indexAt(QPoint(1, 1));
  const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 2));
  first = top.isValid() ? top.row() : 0;
  // indexAt finds nothing below the last row, so a short list ends at its own last row: 3 rows in
  // a tall window give 0 to 2.
  last = bottom.isValid() ? bottom.row() : model()->rowCount() - 1;
}
