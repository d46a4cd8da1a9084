// CListDelegate: paints the download list's rows: the row colours by file
// type, the status or file icon, and the progress cell. It reads only the
// model, so a row costs no more than its visible cells.
#pragma once

#include <QStyledItemDelegate>

class CListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
