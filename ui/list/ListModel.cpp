/*
 * Answers the views' questions by turning a row into an id through the service and the id into a
 * record through the store, with a cache keyed by id in between. Changes come in through
 * HandleNotification, which either announces one row added or removed, resets the rows, or marks
 * the download dirty. FlushDirty later drops the stale records and emits dataChanged, which makes
 * the views read again. The member count_ is the number of rows the views have been told, and row
 * checks go by it rather than by the service.
 */
#include "ui/list/ListModel.h"

#include <QFileInfo>
#include <QMimeData>
#include <utility>

#include "downloadlist/DownloadListStore.h"
#include "downloadlist/ListService.h"
#include "engine/JobParams.h"
#include "translations/StringIds.h"
#include "ui/list/DownloadIdsMime.h"
#include "ui/list/ListIcons.h"
#include "ui/list/UiText.h"
#include "ui/list/rules/RowColours.h"

namespace {

// Past this many cached rows the cache starts afresh: it only has to hold
// what one screen shows.
constexpr int kCacheLimit = 2048;
// Changes arriving within this time are drawn together.
constexpr int kFlushMs = 100;

struct ColumnSpec {
  uint32_t title;
  int width;
  Qt::Alignment align;
};

// Indexed by column number, so the order must follow the column constants. The alignments are only
// starting values, copied by the constructor and changeable afterwards.
const ColumnSpec kColumns[kColumnCount] = {
    {IDS_COL_ICON, 25, Qt::AlignLeft},       {IDS_COL_FILE_NAME, 120, Qt::AlignLeft},
    {IDS_COL_PROGRESS, 90, Qt::AlignLeft},   {IDS_COL_STATUS, 80, Qt::AlignHCenter},
    {IDS_COL_SIZE, 80, Qt::AlignRight},      {IDS_COL_RECEIVED, 80, Qt::AlignRight},
    {IDS_COL_SPEED, 70, Qt::AlignHCenter},   {IDS_COL_PRIORITY, 50, Qt::AlignHCenter},
    {IDS_COL_DATE_ADDED, 114, Qt::AlignHCenter}, {IDS_COL_ELAPSED, 65, Qt::AlignHCenter},
    {IDS_COL_TIME_LEFT, 65, Qt::AlignHCenter},   {IDS_COL_RETRIES, 50, Qt::AlignHCenter},
    {IDS_COL_ADDRESS, 345, Qt::AlignLeft},
};

// Red sits in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue.
QColor ToColor(uint32_t colorref) {
  return QColor(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

// Zero and values from kSizeLimit upwards both count as unknown.
bool SizeKnown(const DownloadRecord& r) { return r.Size != 0 && r.Size < kSizeLimit; }

int PercentOf(const DownloadRecord& r) {
  if (!SizeKnown(r)) return -1;
  // The 128-bit product cannot overflow for huge files. The division rounds down, so 999 of 1000
  // bytes give 99 and 100 appears only when everything is there; receiving more than the size is
  // capped at 100. SizeKnown has already ruled out a zero divisor.
  const uint64_t pct = static_cast<uint64_t>(static_cast<unsigned __int128>(r.TotalBytesReceived) * 100 / r.Size);
  return static_cast<int>(pct > 100 ? 100 : pct);
}

}  // namespace

CListModel::CListModel(CListService& service, CDownloadListStore& store, CListIcons& icons, QObject* parent)
    : QAbstractTableModel(parent), service_(service), store_(store), icons_(icons) {
  for (const ColumnSpec& c : kColumns) alignment_.push_back(c.align);
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(kFlushMs);
  connect(&flushTimer_, &QTimer::timeout, this, &CListModel::FlushDirty);
}

uint32_t CListModel::TitleIdOf(int column) {
  return column >= 0 && column < kColumnCount ? kColumns[column].title : 0;
}

int CListModel::DefaultWidthOf(int column) {
  return column >= 0 && column < kColumnCount ? kColumns[column].width : 0;
}

int CListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int CListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

// Returns 0 for a row outside the announced count; callers treat 0 as "no download".
uint32_t CListModel::IdAt(int row) const {
  if (row < 0 || row >= count_) return 0;
  return service_.IdAt(static_cast<uint32_t>(row));
}

// The returned pointer leads into the cache and holds only until an entry is next added or
// removed, so use it at once and do not store it. It is null when the row or its record is gone.
const CListModel::Cached* CListModel::Fetch(int row) const {
  const uint32_t id = IdAt(row);
  if (id == 0) return nullptr;
  auto it = cache_.constFind(id);
  if (it != cache_.constEnd()) return &*it;
  Cached c;
  if (!store_.GetDownload(id, c.rec)) return nullptr;
  // The disk is asked only when a completed record enters the cache, not at each paint. A file
  // deleted later is noticed once the entry has been dropped and read again.
  if (c.rec.Status == kStatusCompleted)
    c.fileMissing = c.rec.FileName.empty() || !QFileInfo::exists(QString::fromStdString(c.rec.FileName));
  // Clearing comes before the insertion, so the entry about to be returned survives.
  if (cache_.size() >= kCacheLimit) cache_.clear();
  return &*cache_.insert(id, std::move(c));
}

bool CListModel::RecordAt(int row, DownloadRecord& out) const {
  const Cached* c = Fetch(row);
  if (c == nullptr) return false;
  // A copy is handed out, so the caller's record outlives changes to the cache.
  out = c->rec;
  return true;
}

QVariant CListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count_ || index.column() >= kColumnCount) return {};
  const int column = index.column();
  // Answered before Fetch, because alignment needs no record and should not cause a store read.
  if (role == Qt::TextAlignmentRole) return int(alignment_[column] | Qt::AlignVCenter);
  const Cached* c = Fetch(index.row());
  if (c == nullptr) return {};
  const DownloadRecord& r = c->rec;
  switch (role) {
    case Qt::DisplayRole:
      // The delegate draws these two columns from other roles, so they have no display text.
      if (column == kColIcon || column == kColProgress) return {};
      return QString::fromStdString(CellTextOf(r, column));
    case Qt::ToolTipRole:
      if (column == kColFileName || column == kColUrl) return QString::fromStdString(CellTextOf(r, column));
      return {};
    case Qt::DecorationRole:
      if (column != kColIcon) return {};
      if (r.Status == kStatusCompleted) {
        return c->fileMissing ? icons_.Missing() : icons_.File(QString::fromStdString(r.FileName));
      }
      return icons_.Status(r.Status);
    case Qt::BackgroundRole:
      return ToColor(RowColoursFor(r.FileName, colours_).back);
    case Qt::ForegroundRole:
      return ToColor(colours_.TextColour);
    case SelectedTextRole:
      return ToColor(colours_.HighlightTextColour);
    case SelectedBackRole:
      return ToColor(colours_.HighlightColour);
    case IdRole:
      return r.URLID;
    case StatusRole:
      return r.Status;
    case ProgressRole:
      return PercentOf(r);
    case UnknownSizeTextRole:
      return UiText(r.IsStreaming ? IDS_STREAM_RECORDING : IDS_SIZE_UNKNOWN_SHORT);
    case SortRole:
      switch (column) {
        case kColIcon:
        case kColFileName:
        case kColStatus:
        case kColCreated:
        case kColUrl:
          // Status sorts by its number and leaves before the text line below, where the icon
          // column borrows the file name as its sort value.
          if (column == kColStatus) return r.Status;
          return QString::fromStdString(CellTextOf(r, column == kColIcon ? kColFileName : column));
        case kColProgress: return PercentOf(r);
        case kColSize: return static_cast<qulonglong>(r.Size);
        case kColReceived: return static_cast<qulonglong>(r.TotalBytesReceived);
        case kColSpeed: return r.Speed;
        case kColPriority: return r.Priority;
        case kColElapsed: return r.Elapsed;
        case kColTimeLeft: return r.TimeLeft;
        case kColRetries: return r.Retries;
        default: return {};
      }
    default:
      return {};
  }
}

QVariant CListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  if (role == Qt::DisplayRole) return UiText(kColumns[section].title);
  if (role == Qt::TextAlignmentRole) return int(alignment_[section] | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags CListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList CListModel::mimeTypes() const { return {kDownloadIdsMime}; }

Qt::DropActions CListModel::supportedDragActions() const { return Qt::MoveAction; }

QMimeData* CListModel::mimeData(const QModelIndexList& indexes) const {
  std::vector<uint32_t> ids;
  QSet<int> rows;
  for (const QModelIndex& i : indexes) {
    // A selected row arrives as one index per column; the set makes sure its id is added once, in
    // order of first appearance.
    if (rows.contains(i.row())) continue;
    rows.insert(i.row());
    if (const uint32_t id = IdAt(i.row())) ids.push_back(id);
  }
  // Qt's views start no drag when they get null. Otherwise the caller owns the new object.
  if (ids.empty()) return nullptr;
  auto* m = new QMimeData;
  m->setData(kDownloadIdsMime, EncodeDownloadIds(ids));
  return m;
}

void CListModel::SetCount(uint32_t count) {
  beginResetModel();
  count_ = static_cast<int>(count);
  cache_.clear();
  // Pending marks are dropped because the reset redraws everything, and old row numbers may now
  // belong to other downloads.
  dirty_.clear();
  dirtyRows_.clear();
  endResetModel();
}

bool CListModel::HandleNotification(const ListNotification& n) {
  const int before = count_;
  // Must be read before the service handles the change; afterwards a removed download no longer
  // has a row to report.
  const int32_t oldRow = service_.IndexOf(n.downloadId);
  uint32_t newCount = 0;
  cache_.remove(n.downloadId);
  if (!service_.HandleNotification(n, newCount)) return false;
  const int after = static_cast<int>(newCount);
  const int32_t newRow = service_.IndexOf(n.downloadId);
  // Only an addition at the end is announced as an insertion: with 5 rows before, the new download
  // must be at row 5 of 6. An addition elsewhere falls through to the full reset.
  if (after == before + 1 && oldRow < 0 && newRow == after - 1) {
    beginInsertRows({}, before, before);
    // The count changes between the begin and end calls, as Qt expects, so views see the old count
    // before and the new one after.
    count_ = after;
    endInsertRows();
  } else if (after == before - 1 && oldRow >= 0 && oldRow < before && newRow < 0) {
    beginRemoveRows({}, oldRow, oldRow);
    count_ = after;
    cache_.clear();
    endRemoveRows();
  } else if (after == before) {
    MarkDirty(n.downloadId);
  } else {
    // The list moved on under a pending reload: start the rows afresh.
    SetCount(newCount);
  }
  return true;
}

void CListModel::MarkDirty(uint32_t id) {
  dirty_.insert(id);
  // A running timer is not restarted, so steady updates cannot keep postponing the redraw: the
  // first mark sets the time for all that follow.
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void CListModel::MarkRowDirty(int row) {
  if (row < 0 || row >= count_) return;
  dirtyRows_.insert(row);
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void CListModel::FlushDirty() {
  // This can also be called directly, and the timer must not fire again for marks already sent.
  flushTimer_.stop();
  if ((dirty_.isEmpty() && dirtyRows_.isEmpty()) || count_ == 0) {
    dirty_.clear();
    dirtyRows_.clear();
    return;
  }
  const int last = kColumnCount - 1;
  // With 10 rows, 5 marks are sent one by one, while 6 become a single signal for the whole table.
  if ((dirty_.size() + dirtyRows_.size()) * 2 > count_) {
    cache_.clear();
    dirty_.clear();
    dirtyRows_.clear();
    emit dataChanged(index(0, 0), index(count_ - 1, last));
    return;
  }
  // The set is emptied before any signal goes out. A slot that marks rows during the loop then
  // fills a fresh set and starts the timer, instead of changing the set being walked.
  const QSet<int> rows = std::exchange(dirtyRows_, {});
  for (int row : rows) {
    // The list may have become shorter since the row was marked.
    if (row >= count_) continue;
    cache_.remove(IdAt(row));
    emit dataChanged(index(row, 0), index(row, last));
  }
  const QSet<uint32_t> ids = std::exchange(dirty_, {});
  for (uint32_t id : ids) {
    cache_.remove(id);
    // The row is looked up now and not when the mark was made, because the download may have moved
    // or gone; without a row, only its cached record is dropped.
    const int32_t row = service_.IndexOf(id);
    if (row >= 0 && row < count_) emit dataChanged(index(row, 0), index(row, last));
  }
}

// Sends no signal, so the views repaint only when something else makes them.
void CListModel::Invalidate() { cache_.clear(); }

void CListModel::SetColours(const ColourSettings& colours) {
  // The cache can stay: colours are worked out in data() at each request and are not part of a
  // cached record.
  colours_ = colours;
  if (count_ > 0) emit dataChanged(index(0, 0), index(count_ - 1, kColumnCount - 1));
}

Qt::Alignment CListModel::ColumnAlignment(int column) const {
  return column >= 0 && column < kColumnCount ? alignment_[column] : Qt::AlignLeft;
}

void CListModel::SetColumnAlignment(int column, Qt::Alignment a) {
  if (column < 0 || column >= kColumnCount) return;
  alignment_[column] = a;
  emit headerDataChanged(Qt::Horizontal, column, column);
  // Naming the role tells the views that only the alignment changed, not the contents.
  if (count_ > 0) emit dataChanged(index(0, column), index(count_ - 1, column), {Qt::TextAlignmentRole});
}

void CListModel::Retranslate() {
  cache_.clear();
  emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
  // Cells are announced as well as titles, since texts such as the unknown-size one are also
  // translated when read.
  if (count_ > 0) emit dataChanged(index(0, 0), index(count_ - 1, kColumnCount - 1));
}
