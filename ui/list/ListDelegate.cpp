/*
 * Paints each cell straight from the model's roles, without the base class, so the style adds no
 * selection or focus drawing of its own. The row colour is filled first, then the column decides
 * between an icon, a progress cell and elided text. Colours, percent and status all come through
 * index.data(), so the delegate keeps no state between cells.
 */
#include "ui/list/ListDelegate.h"

#include <QApplication>
#include <QPainter>

#include "downloadlist/ListService.h"
#include "ui/list/ListModel.h"
#include "ui/list/ZVProgressBar.h"

void CListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  // Selected rows take their colours from the model's own roles and not from the widget palette,
  // so both colours must be switched together to stay readable.
  const QColor back = (selected ? index.data(CListModel::SelectedBackRole) : index.data(Qt::BackgroundRole)).value<QColor>();
  const QColor text = (selected ? index.data(CListModel::SelectedTextRole) : index.data(Qt::ForegroundRole)).value<QColor>();
  const QRect r = option.rect;
  p->fillRect(r, back);
  switch (index.column()) {
    case kColIcon: {
      const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
      const int side = qMin(16, r.height());
      // Centres the icon: in a cell 25 wide and 20 high the side is 16, placed 4 from the left and
      // 2 from the top. In a row lower than 16 the icon shrinks to fit.
      const QRect ir(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2, side, side);
      icon.paint(p, ir);
      return;
    }
    case kColProgress: {
      const int percent = index.data(CListModel::ProgressRole).toInt();
      const int status = index.data(CListModel::StatusRole).toInt();
      // A negative percent means the size is unknown, so there is no fraction to draw and a text
      // takes the bar's place.
      if (percent < 0) {
        p->setPen(text);
        p->drawText(r.adjusted(3, 0, -3, 0), Qt::AlignCenter,
                    option.fontMetrics.elidedText(index.data(CListModel::UnknownSizeTextRole).toString(),
                                                  Qt::ElideRight, r.width() - 6));
        return;
      }
      // A running download gets a bar even at 0 percent, while a stopped or failed one needs some
      // progress first. In the remaining cases, such as 100 percent, only the background is left.
      if (status == kStatusDownloading && percent < 100) {
        CZVProgressBar::Paint(*p, r, percent, CZVProgressBar::Mode::Running, back, text);
      } else if ((status == kStatusStopped || status == kStatusFailed) && percent > 0 && percent < 100) {
        CZVProgressBar::Paint(*p, r, percent, CZVProgressBar::Mode::Paused, back, text);
      }
      return;
    }
    default: {
      const QString s = index.data(Qt::DisplayRole).toString();
      if (s.isEmpty()) return;
      const Qt::Alignment a = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
      const QRect tr = r.adjusted(4, 0, -4, 0);
      p->setPen(text);
      // The text was shortened with the metrics of option.font, so the painter must use that same
      // font or the result may not fit.
      p->setFont(option.font);
      p->drawText(tr, int(a), option.fontMetrics.elidedText(s, Qt::ElideRight, tr.width()));
    }
  }
}

QSize CListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Every row is as high: the view never measures rows one by one.
  return QSize(50, qMax(20, option.fontMetrics.height() + 6));
}
