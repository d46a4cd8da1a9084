// CZVDownloadTree: the tree of the category pane. Its nodes choose what the
// download list shows; downloads dragged from the list drop onto a category
// node. While a drag is over it, the node under the cursor is selected for
// feedback; the node selected before comes back when the drag leaves or drops.
#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <vector>

class CZVDownloadTree : public QTreeWidget {
  Q_OBJECT
 public:
  enum Role { KindRole = Qt::UserRole + 1, ValueRole, CategoryNodeRole };

  explicit CZVDownloadTree(QWidget* parent = nullptr);
  // Whether a drag is over the tree now.
  bool Dragging() const { return dragging_; }
  // Whether a drop may land on the node: only categories the user made or
  // the default ones (never a fixed node).
  static bool AcceptsDrop(const QTreeWidgetItem* item);

 signals:
  // Downloads dropped on the category of that id.
  void downloadsDropped(const std::vector<uint32_t>& ids, uint32_t category);

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void EndDrag();
  QTreeWidgetItem* remembered_ = nullptr;
  bool dragging_ = false;
};
