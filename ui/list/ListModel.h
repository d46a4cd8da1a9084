// CListModel: the download list as a Qt table model over CListService. It
// holds no downloads: the service has the ordered ids, the store the records;
// rows are read when they are drawn. Display texts are made here; the raw
// values sit under SortRole.
//
// Changes are coalesced: updates only mark download ids dirty, and a short
// timer sends dataChanged per dirty row, or once for all rows when most of
// them changed. The row count changes only when the service tells it
// (message 1025 or a handled notification), so views never see a count the
// model has not announced.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "app/settings/SettingsGroups.h"
#include "downloadlist/DownloadRecord.h"

class CListService;
class CDownloadListStore;
class CListIcons;

class CListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Role {
    SortRole = Qt::UserRole + 1,   // raw value of the cell
    IdRole,                        // the download id (every column)
    StatusRole,                    // its status
    ProgressRole,                  // percent 0..100, -1 size unknown
    SelectedTextRole,              // QColor pair of a selected row
    SelectedBackRole,
    UnknownSizeTextRole,           // the text shown instead of a bar
  };

  CListModel(CListService& service, CDownloadListStore& store, CListIcons& icons, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

  // Message 1025: the list was replaced or re-sorted.
  void SetCount(uint32_t count);
  // Message 1037: lets the service handle the change and tells the views.
  // True when the list changed or a row needs drawing.
  bool HandleNotification(const ListNotification& n);
  // The download's row will be drawn again soon.
  void MarkDirty(uint32_t id);
  // The same for a row the caller knows (no id lookup).
  void MarkRowDirty(int row);
  // Sends the pending dataChanged now.
  void FlushDirty();
  // The record of a row as last read (read now when not cached); false when
  // the row is gone.
  bool RecordAt(int row, DownloadRecord& out) const;
  uint32_t IdAt(int row) const;
  // Drops every cached record: the next paint reads them again.
  void Invalidate();

  void SetColours(const ColourSettings& colours);
  const ColourSettings& Colours() const { return colours_; }
  Qt::Alignment ColumnAlignment(int column) const;
  void SetColumnAlignment(int column, Qt::Alignment a);
  // Column titles after a language change.
  void Retranslate();

  static uint32_t TitleIdOf(int column);
  static int DefaultWidthOf(int column);

 private:
  struct Cached {
    DownloadRecord rec;
    bool fileMissing = false;
  };
  const Cached* Fetch(int row) const;

  CListService& service_;
  CDownloadListStore& store_;
  CListIcons& icons_;
  int count_ = 0;
  ColourSettings colours_;
  std::vector<Qt::Alignment> alignment_;
  mutable QHash<uint32_t, Cached> cache_;
  QSet<uint32_t> dirty_;
  QSet<int> dirtyRows_;
  QTimer flushTimer_;
};
