// CZVListCtrl: the report-style list of the download list view: one row per
// download, all rows of one height, columns the user can move, size and hide,
// rows dragged onto the category tree.
#pragma once

#include <QTreeView>

class CZVListCtrl : public QTreeView {
  Q_OBJECT
 public:
  explicit CZVListCtrl(QWidget* parent = nullptr);
  // The rows now on screen (first > last when none).
  void VisibleRows(int& first, int& last) const;

 signals:
  void activatedRow(int row);
};
