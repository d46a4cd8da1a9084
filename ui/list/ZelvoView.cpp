/*
 * Joins the list widget, its model and a background worker. Command ids and double clicks are
 * turned into the ids of the selected downloads, and the work is done at once or queued to the
 * worker; the worker's messages are applied back on the window's thread. flags_ holds what the
 * selection allows, so UpdateCommandFlags has to run after a change of selection or status.
 * layout_ is the record of the columns: header signals write to it, ApplyColumnLayout writes it to
 * the header, and applyingLayout_ keeps the second from triggering the first.
 */
#include "ui/list/ZelvoView.h"

#include <QApplication>
#include <algorithm>
#include <span>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/settings/SettingsKey.h"
#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "downloadlist/ListService.h"
#include "engine/DownloadService.h"
#include "foundation/DisplayText.h"
#include "foundation/FileHelpers.h"
#include "platform/MessagePost.h"
#include "platform/Spawn.h"
#include "translations/Menus.h"
#include "translations/StringIds.h"
#include "ui/categories/rules/CategoryOrder.h"
#include "ui/list/ListDelegate.h"
#include "ui/list/ListIcons.h"
#include "ui/list/ListModel.h"
#include "ui/list/UiText.h"
#include "ui/list/ZVListCtrl.h"
#include "ui/list/rules/ListWorker.h"

namespace {

// Ids above this carry a category: 30007 moves the selection to category 7. FillMoveToMenu names
// its actions by the same sum.
constexpr uint32_t kMoveToBase = 30000;
// The header menu lists the columns from this position on.
constexpr int kHeaderMenuColumnsAt = 5;

std::vector<int> DefaultWidths() {
  std::vector<int> w;
  for (int c = 0; c < kColumnCount; ++c) w.push_back(CListModel::DefaultWidthOf(c));
  return w;
}

// Texts as wide as a column usually shows, for the first layout: the stored
// default widths were chosen for a smaller font than desktops use today, and
// a cut header ("schwindigk") or "106.67 ..." in every row looks broken.
std::vector<std::string> SampleCells(int column) {
  DownloadRecord r;
  r.FileName = "/d/a-typical-file-name-12.zip";
  r.Size = 1023u * 1048576u;
  r.TotalBytesReceived = r.Size;
  r.Speed = 999 * 1024 + 1000;
  r.Priority = 2;
  r.CreatDate.year = 2026, r.CreatDate.month = 12, r.CreatDate.day = 28;
  r.CreatDate.hour = 23, r.CreatDate.minute = 58, r.CreatDate.second = 58;
  r.Elapsed = 35999;
  r.TimeLeft = 35999;
  r.Retries = 10;
  r.RetryLimit = 10;
  // No single status text is known to be the widest, so that column returns several and the caller
  // takes the widest. Other columns return one cell, formatted as for a running download.
  if (column != kColStatus) {
    r.Status = kStatusDownloading;
    return {CellTextOf(r, column)};
  }
  std::vector<std::string> out;
  for (int32_t status : {kStatusStopped, kStatusCompleted, kStatusQueued, kStatusManual, kStatusScheduled,
                         kStatusConnecting, kStatusDownloading})
    out.push_back(StatusText(status, 0));
  return out;
}

}  // namespace

CZelvoView::CZelvoView(CListService& list, CDownloadListStore& store, CDownloadService& downloads,
                       CSettingsStore& settings, QWidget* parent)
    : QWidget(parent),
      list_(list),
      store_(store),
      downloads_(downloads),
      settings_(settings),
      services_{store, downloads, settings},
      icons_(std::make_unique<CListIcons>()),
      layout_(std::make_unique<ColumnLayout>(DefaultWidths())) {
  setObjectName(QStringLiteral("CZelvoView"));
  open_ = [](const std::string& path) { return platform::OpenWithDesktop(path); };
  explore_ = [](const std::string& path) { return platform::OpenWithDesktop(FolderPart(path)); };
  framePost_ = [](uint32_t msg, uintptr_t w, intptr_t l) { platform::PostToUi(msg, w, l); };

  model_ = new CListModel(list_, store_, *icons_, this);
  model_->SetColours(settings_.GetColours());
  ctrl_ = new CZVListCtrl(this);
  ctrl_->setModel(model_);
  ctrl_->setItemDelegate(new CListDelegate(ctrl_));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(ctrl_);

  CListWorker::Env env;
  // open_ and framePost_ are looked up at each call, so functions set after construction also
  // reach the worker built here.
  env.open = [this](const std::string& path) { return open_ ? open_(path) : 0; };
  env.postView = [this](uint32_t msg, uintptr_t w, intptr_t l) { PostToSelf(msg, w, l); };
  env.postFrame = [this](uint32_t msg, uintptr_t w, intptr_t l) {
    if (framePost_) framePost_(msg, w, l);
  };
  env.restWaitMs = restWaitMs_;
  worker_ = std::make_unique<CListWorker>(services_, std::move(env));

  // The model must already be set on ctrl_, because the header has no sections to move or size
  // without it. Running this before the connects below also keeps these first changes from being
  // taken for the user's.
  LoadColumnLayout();
  ApplyColumnLayout();
  QHeaderView* h = ctrl_->header();
  h->setSortIndicator(list_.SortColumn(), list_.Ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
  connect(h, &QHeaderView::sectionClicked, this, [this](int column) {
    // The list service decides what a click on the column does to the order, so the arrow is read
    // back from it.
    list_.SortByColumn(column);
    ctrl_->header()->setSortIndicator(list_.SortColumn(),
                                      list_.Ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
  });
  connect(h, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
    // Hiding a section makes the header report a width of 0. Skipping hidden columns keeps the
    // width they come back with.
    if (!applyingLayout_ && layout_->Visible(column)) layout_->SetWidth(column, width);
  });
  connect(h, &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
    if (!applyingLayout_) layout_->MoveColumn(from, to);
  });
  connect(h, &QHeaderView::customContextMenuRequested, this, &CZelvoView::ShowHeaderMenu);
  connect(ctrl_, &QWidget::customContextMenuRequested, this, &CZelvoView::ShowContextMenu);
  connect(ctrl_, &QAbstractItemView::doubleClicked, this, &CZelvoView::OnActivated);
  connect(ctrl_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateCommandFlags(); });
  // A model reset drops the selection without a selectionChanged signal, so the flags would stay
  // those of the old selection if they were not computed here.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { UpdateCommandFlags(); });
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateCommandFlags(); });
  model_->SetCount(list_.Count());
}

CZelvoView::~CZelvoView() {
  SaveColumnLayout();
  // The worker's callbacks capture this view and use open_ and framePost_. Those are declared
  // after worker_ and so destroyed before it, which is why the worker is ended here and not left
  // to its own destructor.
  worker_->Shutdown();
}

void CZelvoView::SetDesktopFunctions(OpenFn open, OpenFn explore) {
  open_ = std::move(open);
  explore_ = std::move(explore);
}

void CZelvoView::SetFramePost(PostFn post) { framePost_ = std::move(post); }

void CZelvoView::SetRedownloadQuestion(std::function<bool(const std::string&)> ask) {
  askRedownload_ = std::move(ask);
}

void CZelvoView::SetRestWait(uint32_t ms) {
  restWaitMs_ = ms;
  // The worker got its own copy of the wait when it was built, so storing the new value in the
  // view alone would not reach it.
  worker_->SetRestWait(ms);
}

void CZelvoView::PostToSelf(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // From the worker: queued to the window's thread. The worker is ended
  // before the view goes, and Qt drops calls queued for a deleted receiver.
  QMetaObject::invokeMethod(
      this,
      [this, msg, wparam, lparam] {
        if (msg == kMsgSelectRange) {
          SelectRange(static_cast<int>(wparam), static_cast<int>(lparam), true);
        } else if (msg == kMsgCloseStatusWindow) {
          // A window that is already destroyed gives a null pointer here; then only its map entry
          // is dropped.
          const QPointer<QWidget> w = statusWindows_.Find(static_cast<uint32_t>(wparam));
          if (w) w->close();
          statusWindows_.Forget(static_cast<uint32_t>(wparam));
        } else {
          OnPosted(msg, wparam, lparam);
        }
      },
      Qt::QueuedConnection);
}

void CZelvoView::OnPosted(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kMsgCount: {
      // Kept as ids and read before SetCount, since after a re-sort the same row number can name
      // another download.
      const std::vector<uint32_t> keep = SelectedIds();
      model_->SetCount(static_cast<uint32_t>(wparam));
      const int count = model_->rowCount();
      if (count == 0) {
        UpdateCommandFlags();
        break;
      }
      // The downloads that were selected stay selected when they are still
      // listed (a re-sort); otherwise the last row is.
      bool any = false;
      // Each SelectRange below can fire selectionChanged, which reads every selected record again,
      // so the cost grows with the square of the selection. With 65 or more selected nothing is
      // restored and the last row is selected instead.
      if (keep.size() <= 64) {
        for (uint32_t id : keep) {
          const int32_t row = list_.IndexOf(id);
          // The row comes from the list service but is selected in the model, so it must also lie
          // within the model's own count.
          if (row >= 0 && row < count) {
            SelectRange(row, row, true);
            any = true;
          }
        }
      }
      if (!any) SelectRange(count - 1, count - 1, false);
      break;
    }
    case kMsgRefreshRunning:
      RefreshRunning();
      break;
    case kMsgRefreshRow:
      model_->MarkRowDirty(static_cast<int>(wparam));
      UpdateCommandFlags();
      break;
    case kMsgSelectRange:
      SelectRange(static_cast<int>(wparam), static_cast<int>(lparam), true);
      break;
    case kMsgNotification: {
      // The message carries only a number; the notification is claimed with it and freed at the
      // end of this case, whether or not the model handles it. A null result is skipped.
      std::unique_ptr<ListNotification> n = TakePostedNotification(wparam);
      if (n && model_->HandleNotification(*n)) UpdateCommandFlags();
      break;
    }
    default:
      break;
  }
}

std::vector<int> CZelvoView::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : ctrl_->selectionModel()->selectedRows()) rows.push_back(i.row());
  // selectedRows promises no order. QueueWork takes the front and back as the first and last row,
  // and CopyUrls writes the lines in display order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<uint32_t> CZelvoView::SelectedIds() const {
  std::vector<uint32_t> ids;
  for (int row : SelectedRows()) {
    if (const uint32_t id = model_->IdAt(row)) ids.push_back(id);
  }
  return ids;
}

void CZelvoView::UpdateCommandFlags() {
  std::vector<SelectedDownload> sel;
  QVector<uint32_t> ids;
  for (uint32_t id : SelectedIds()) {
    DownloadRecord r;
    // Read afresh: the status may have changed since the row was drawn.
    if (!store_.GetDownload(id, r)) continue;
    // The second value is false only for a download that is streaming and cannot be resumed.
    sel.push_back({r.Status, r.CanbeResumed != 0 || r.IsStreaming == 0});
    ids.push_back(r.URLID);
  }
  const ListCommandFlags f = ComputeCommandFlags(sel);
  // commandFlagsChanged is sent only for a real difference, but selectionChanged goes out on every
  // call, even with the same ids, so listeners also hear of a status change within an unchanged
  // selection.
  const bool changed = !(f == flags_);
  flags_ = f;
  if (changed) emit commandFlagsChanged();
  emit selectionChanged(ids);
}

bool CZelvoView::IsCommandEnabled(uint32_t id) const {
  // These commands work on the listed rows, not the selection, so they need only a list that is
  // not empty.
  if (id == ID_SELECT_ALL) return model_->rowCount() > 0;
  if (id == ID_START_ALL || id == ID_STOP_ALL || id == ID_START_ADDED) return model_->rowCount() > 0;
  return CommandEnabled(flags_, id);
}

bool CZelvoView::ExecuteCommand(uint32_t id) {
  // Tests flags_ as last computed, not the store. A caller that knows a status has changed must
  // run UpdateCommandFlags first, as ShowContextMenu does.
  if (!IsCommandEnabled(id)) return false;
  switch (id) {
    case ID_OPEN: Open(); return true;
    case ID_OPEN_FOLDER: ExploreSelected(); return true;
    case ID_COPY_URL: CopyUrls(); return true;
    case ID_SELECT_ALL: SelectAll(); return true;
    case ID_START:
    case ID_TB_START: Start(0); return true;
    case ID_START_ALL: Start(1); return true;
    case ID_STOP:
    case ID_TB_STOP: Stop(0); return true;
    case ID_STOP_ALL: Stop(1); return true;
    case ID_START_ADDED: StartAdded(); return true;
    case ID_REDOWNLOAD: Redownload(); return true;
    case ID_REMOVE: Remove(); return true;
    case ID_DELETE: Delete(); return true;
    case ID_STATUS_WINDOW: return OpenStatusWindow(0, true) != 0;
    case ID_MOVE_TO_NO_CATEGORY: MoveSelectedToCategory(kCategoryNone); return true;
    default: break;
  }
  if (id >= ID_PRIORITY_NONE && id <= ID_PRIORITY_1) {
    // The ids rise while the priority falls: 32856 gives 32861 - 32856 = 5, and 32861 gives 0.
    SetPriority(ID_PRIORITY_1 - id);
    return true;
  }
  // Accepts 30001 to 31000, that is categories 1 to 1000. 30000 itself is refused, since moving to
  // no category has a command of its own.
  if (id > kMoveToBase && id <= 31000) {
    MoveSelectedToCategory(id - kMoveToBase);
    return true;
  }
  return false;
}

void CZelvoView::Start(int all) {
  if (all) {
    std::vector<uint32_t> ids;
    const uint32_t n = static_cast<uint32_t>(model_->rowCount());
    for (uint32_t row = 0; row < n; ++row) ids.push_back(list_.IdAt(row));
    // kStatusScheduled is left out here, so starting all does not ask for scheduled downloads; a
    // selection does.
    StartDownloads(services_, ids, {kStatusFailed, kStatusStopped, kStatusManual});
  } else {
    StartDownloads(services_, SelectedIds(), {kStatusFailed, kStatusStopped, kStatusManual, kStatusScheduled});
  }
  // Starting changes statuses but not the selection, so no selection signal would bring the flags
  // up to date.
  UpdateCommandFlags();
}

void CZelvoView::StartAdded() {
  std::vector<uint32_t> ids;
  const uint32_t n = static_cast<uint32_t>(model_->rowCount());
  for (uint32_t row = 0; row < n; ++row) ids.push_back(list_.IdAt(row));
  StartDownloads(services_, ids, {kStatusManual});
}

void CZelvoView::RestartInterrupted() {
  // Asked for right after start-up, while the list may still be loading on
  // its thread: the stopped downloads are taken from the store, not from the
  // rows shown so far.
  StartDownloads(services_, store_.IdsWithStatus(kStatusStopped), {kStatusStopped});
}

void CZelvoView::QueueWork(int32_t op, const std::vector<uint32_t>& ids) {
  if (ids.empty()) return;
  // The span is that of the current selection even when ids come from elsewhere, as in Stop(1).
  // Rows 2, 4 and 9 give first 2 and last 9 with the gaps not marked, so only ids says which
  // downloads are meant; with no selection both are 0.
  const std::vector<int> rows = SelectedRows();
  CListWorker::Request r;
  r.op = op;
  r.first = rows.empty() ? 0 : static_cast<uint32_t>(rows.front());
  r.last = rows.empty() ? 0 : static_cast<uint32_t>(rows.back());
  r.ids = ids;
  worker_->Queue(std::move(r));
}

void CZelvoView::Stop(int all) {
  if (all) {
    std::vector<uint32_t> ids;
    const uint32_t n = static_cast<uint32_t>(model_->rowCount());
    for (uint32_t row = 0; row < n; ++row) ids.push_back(list_.IdAt(row));
    QueueWork(CListWorker::kStop, ids);
  } else {
    QueueWork(CListWorker::kStop, SelectedIds());
  }
}

void CZelvoView::Remove() { QueueWork(CListWorker::kRemove, SelectedIds()); }

void CZelvoView::Delete() { QueueWork(CListWorker::kDelete, SelectedIds()); }

int CZelvoView::OpenStatusWindow(uint32_t id, bool show) {
  if (id == 0) {
    // Calls itself once per selected id. SelectedIds leaves out id 0, so this cannot recurse
    // again.
    int opened = 0;
    for (uint32_t selected : SelectedIds()) opened += OpenStatusWindow(selected, show);
    return opened;
  }
  QPointer<QWidget> w = statusWindows_.Find(id);
  // Null means either that no window was registered or that it has been destroyed since. Forget
  // clears the stale entry in the second case before a new window is registered.
  if (!w) {
    statusWindows_.Forget(id);
    if (!makeStatusWindow_) return 0;
    w = makeStatusWindow_(id);
    if (!w) return 0;
    statusWindows_.Register(id, w);
    // Only a newly made window is affected by show being false. One that was already open goes on
    // to be restored, raised and activated.
    if (!show) {
      if (settings_.GetGeneral().ShowDownloadStatusMinimized != 0) {
        // Keeps the new window from taking the keyboard focus when it appears.
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->showMinimized();
      } else {
        w->show();
      }
      return 1;
    }
  }
  w->showNormal();
  w->raise();
  w->activateWindow();
  return 1;
}

void CZelvoView::ForgetStatusWindow(uint32_t id) { statusWindows_.Forget(id); }

void CZelvoView::Redownload() {
  const std::vector<uint32_t> ids = SelectedIds();
  // Works on exactly one download; an empty or larger selection is ignored.
  if (ids.size() != 1) return;
  RedownloadQuestions q;
  q.deleteExisting = [this](const std::string& fileName) {
    if (askRedownload_) return askRedownload_(fileName);
    return QMessageBox::question(this, UiText(IDS_REDOWNLOAD_CAPTION),
                                 UiText(IDS_REDOWNLOAD_DELETE_FILE).replace(QStringLiteral("%s"), QString::fromStdString(fileName))) ==
           QMessageBox::Yes;
  };
  ::Redownload(services_, ids.front(), q);
  UpdateCommandFlags();
}

void CZelvoView::SelectRange(int first, int last, bool keep) {
  const int count = model_->rowCount();
  if (count == 0) return;
  // first is clamped before last, so the range cannot turn round: in a list of 10 rows, 8 to 12
  // becomes 8 to 9, and 12 to 15 becomes 9 to 9.
  first = std::clamp(first, 0, count - 1);
  last = std::clamp(last, first, count - 1);
  QItemSelection sel(model_->index(first, 0), model_->index(last, kColumnCount - 1));
  auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
  if (!keep) flags |= QItemSelectionModel::Clear;
  ctrl_->selectionModel()->select(sel, flags);
  if (!keep) {
    // NoUpdate moves the current row without touching the range just selected. Focus and scroll
    // position change only here, so a selection added with keep does not move the list under the
    // user.
    ctrl_->selectionModel()->setCurrentIndex(model_->index(first, 0), QItemSelectionModel::NoUpdate);
    ctrl_->setFocus();
    ctrl_->scrollTo(model_->index(first, 0));
  }
}

void CZelvoView::ExploreSelected() {
  for (uint32_t id : SelectedIds()) {
    DownloadRecord r;
    if (store_.GetDownload(id, r) && explore_) explore_(r.FileName);
  }
}

void CZelvoView::Open() {
  std::vector<uint32_t> finished;
  for (uint32_t id : SelectedIds()) {
    DownloadRecord r;
    if (!store_.GetDownload(id, r)) continue;
    // Finished downloads are collected and opened by the worker in one request; the others show
    // their status window at once. If none is finished, QueueWork ignores the empty list.
    if (r.Status == kStatusCompleted) finished.push_back(id);
    else OpenStatusWindow(id, true);
  }
  QueueWork(CListWorker::kOpen, finished);
}

void CZelvoView::OnActivated(const QModelIndex& index) {
  if (!index.isValid()) return;
  UpdateCommandFlags();
  Open();
}

void CZelvoView::CopyUrls() {
  QString text;
  for (int row : SelectedRows()) {
    DownloadRecord r;
    if (!model_->RecordAt(row, r)) continue;
    // Falls back to URLorg when URL is empty. Every line ends in a newline, the last one too.
    text += QString::fromStdString(r.URL.empty() ? r.URLorg : r.URL);
    text += QLatin1Char('\n');
  }
  // When no record could be read, the clipboard keeps what it had.
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void CZelvoView::SelectAll() { ctrl_->selectAll(); }

// The leading :: picks the free function; without it the lookup would stop at the member of the
// same name.
void CZelvoView::MoveSelectedToCategory(uint32_t category) { ::MoveToCategory(store_, SelectedIds(), category); }

void CZelvoView::MoveToCategory(const QVector<uint32_t>& ids, uint32_t category) {
  ::MoveToCategory(store_, std::vector<uint32_t>(ids.begin(), ids.end()), category);
}

void CZelvoView::SetPriority(uint32_t priority) {
  SetPriorities(services_, SelectedIds(), priority);
  for (int row : SelectedRows()) model_->MarkRowDirty(row);
}

void CZelvoView::RefreshRunning() {
  int first = 0, last = -1;
  // An empty list gives first 0 and last -1, so the loop does not run.
  ctrl_->VisibleRows(first, last);
  bool any = false;
  for (int row = first; row <= last; ++row) {
    const uint32_t id = model_->IdAt(row);
    DownloadRecord r;
    // Read afresh: the cached copy is what changed.
    if (id == 0 || !store_.GetDownload(id, r)) continue;
    if (r.Status == kStatusConnecting || r.Status == kStatusDownloading) {
      model_->MarkRowDirty(row);
      any = true;
    }
  }
  // The rows are marked first and flushed once together. With nothing running on screen, neither
  // the drawing nor the flags cost anything.
  if (any) {
    model_->FlushDirty();
    UpdateCommandFlags();
  }
}

// ---- menus

namespace {

// Builds the items of a menu table into menu, from the first popup's items.
// Returns the popups made, by their title id, so callers can fill them.
void BuildMenu(QMenu* menu, std::span<const zv::menus::Item> items, const std::function<void(uint32_t)>& run,
               const std::function<bool(uint32_t)>& enabled, QHash<uint32_t, QMenu*>& popups) {
  // The top of the stack is the menu now being filled: Popup pushes a submenu and End returns to
  // the one around it.
  std::vector<QMenu*> stack{menu};
  bool skippedFirst = false;
  for (const zv::menus::Item& it : items) {
    switch (it.kind) {
      case zv::menus::Kind::Popup:
        if (!skippedFirst) {
          skippedFirst = true;  // the resource's first popup is the menu itself
          continue;
        }
        stack.push_back(stack.back()->addMenu(UiText(it.id)));
        popups.insert(it.id, stack.back());
        break;
      case zv::menus::Kind::End:
        // The first popup was not pushed, so its End finds only menu on the stack, which has to
        // stay.
        if (stack.size() > 1) stack.pop_back();
        break;
      case zv::menus::Kind::Separator:
        stack.back()->addSeparator();
        break;
      case zv::menus::Kind::Command: {
        const uint32_t id = it.id;
        QAction* a = stack.back()->addAction(CommandCaption(id));
        // The id is kept as the object name so that ShowHeaderMenu can read it back and tell the
        // items apart.
        a->setObjectName(QString::number(id));
        a->setEnabled(enabled(id));
        // With menu as the context the connection ends when the menu does. run is copied into it,
        // so the caller's function object need not live on.
        QObject::connect(a, &QAction::triggered, menu, [run, id] { run(id); });
        break;
      }
    }
  }
}

}  // namespace

void CZelvoView::FillMoveToMenu(QMenu* menu) {
  const std::vector<CategoryRecord> all = store_.GetCategories();
  QHash<uint32_t, const CategoryRecord*> byId;
  // byId points into all, so all must not be changed or released while the menus are being built.
  for (const CategoryRecord& c : all) byId.insert(c.CATEGORYID, &c);
  QHash<uint32_t, QMenu*> menus;
  menus.insert(kCategoryRoot, menu);
  const bool enabled = flags_.moveTo;
  for (const CategoryPlace& p : OrderCategories(all)) {
    const CategoryRecord* c = byId.value(p.id);
    if (c == nullptr) continue;
    // A category finds its parent's menu only if the parent came earlier in the order; otherwise
    // it lands in the top menu.
    QMenu* parent = menus.value(p.parent, menu);
    const QString name = QString::fromStdString(c->Name);
    const uint32_t id = c->CATEGORYID;
    QAction* a = parent->addAction(name);
    a->setObjectName(QString::number(kMoveToBase + id));
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, [this, id] { MoveSelectedToCategory(id); });
    // A category with sub-categories gets a menu of its own, itself first.
    bool hasChildren = false;
    // A category recorded as its own parent does not count as its own child, so it gets no submenu
    // for that alone.
    for (const CategoryRecord& k : all) hasChildren = hasChildren || (k.ParentID == id && k.CATEGORYID != id);
    if (hasChildren) {
      QMenu* sub = new QMenu(name, parent);
      // The same action moves from the parent menu into the submenu, so its name, state and
      // connection stay. The submenu then takes its place under the same caption.
      parent->removeAction(a);
      sub->addAction(a);
      parent->addMenu(sub);
      menus.insert(id, sub);
    }
  }
}

void CZelvoView::ShowContextMenu(const QPoint& pos) {
  // Statuses can change while the selection stands still, and the items are enabled only once, as
  // they are built.
  UpdateCommandFlags();
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("menu152"));
  QHash<uint32_t, QMenu*> popups;
  BuildMenu(&menu, zv::menus::MenuItems(zv::menus::kListMenu), [this](uint32_t id) { ExecuteCommand(id); },
            [this](uint32_t id) { return IsCommandEnabled(id); }, popups);
  if (QMenu* moveTo = popups.value(IDS_MENU_MOVE_TO)) FillMoveToMenu(moveTo);
  if (!menu.actions().isEmpty()) menu.setDefaultAction(menu.actions().first());
  // A scroll area reports this position in viewport coordinates, so the viewport maps it. exec
  // returns only when the menu closes, which keeps the local menu alive for its actions.
  menu.exec(ctrl_->viewport()->mapToGlobal(pos));
}

void CZelvoView::ShowHeaderMenu(const QPoint& pos) {
  QHeaderView* h = ctrl_->header();
  // Gives -1 to the right of the last column. The table's items are then disabled, but the column
  // items below can still be used.
  const int clicked = h->logicalIndexAt(pos);
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("menu361"));
  QHash<uint32_t, QMenu*> popups;
  BuildMenu(
      &menu, zv::menus::MenuItems(zv::menus::kHeaderMenu),
      [this, clicked](uint32_t id) {
        if (clicked < 0) return;
        switch (id) {
          case ID_HEADER_ALIGN_LEFT: model_->SetColumnAlignment(clicked, Qt::AlignLeft); break;
          case ID_HEADER_ALIGN_CENTER: model_->SetColumnAlignment(clicked, Qt::AlignHCenter); break;
          case ID_HEADER_ALIGN_RIGHT: model_->SetColumnAlignment(clicked, Qt::AlignRight); break;
          case ID_HEADER_SORT_ASCENDING:
          case ID_HEADER_SORT_DESCENDING: {
            const bool want = id == ID_HEADER_SORT_ASCENDING;
            list_.SortByColumn(clicked);
            // SortByColumn takes no direction. If the first call ends in the wrong one, a second
            // call on the same column is made to turn it: wanting ascending and getting descending
            // leads to two calls.
            if (list_.Ascending() != want) list_.SortByColumn(clicked);
            ctrl_->header()->setSortIndicator(clicked, want ? Qt::AscendingOrder : Qt::DescendingOrder);
            break;
          }
          default: break;
        }
      },
      [clicked](uint32_t) { return clicked >= 0; }, popups);
  // Taken before the column items are added, so the position used below counts only the table's
  // own items.
  const QList<QAction*> acts = menu.actions();
  const Qt::Alignment a = model_->ColumnAlignment(clicked);
  for (QAction* act : acts) {
    const uint32_t id = act->objectName().toUInt();
    act->setCheckable(true);
    if (id == ID_HEADER_ALIGN_LEFT) act->setChecked(a & Qt::AlignLeft);
    if (id == ID_HEADER_ALIGN_CENTER) act->setChecked(a & Qt::AlignHCenter);
    if (id == ID_HEADER_ALIGN_RIGHT) act->setChecked(a & Qt::AlignRight);
    if (id == ID_HEADER_SORT_ASCENDING) act->setChecked(clicked == list_.SortColumn() && list_.Ascending());
    if (id == ID_HEADER_SORT_DESCENDING) act->setChecked(clicked == list_.SortColumn() && !list_.Ascending());
  }
  // One item per column but the icon column, inserted at position 5 from the
  // last column down, so they read in column order.
  QAction* before = acts.size() > kHeaderMenuColumnsAt ? acts[kHeaderMenuColumnsAt] : nullptr;
  QAction* sep = new QAction(&menu);
  sep->setSeparator(true);
  // If the table has five items or fewer, before is null and insertAction appends at the end.
  // Otherwise the separator stands between the column items and the item that was at position 5.
  menu.insertAction(before, sep);
  before = sep;
  for (int c = kColumnCount - 1; c >= 1; --c) {
    QAction* item = new QAction(UiText(CListModel::TitleIdOf(c)), &menu);
    item->setObjectName(QStringLiteral("column%1").arg(c));
    item->setCheckable(true);
    item->setChecked(layout_->Visible(c));
    connect(item, &QAction::triggered, this, [this, c] { ToggleColumn(c); });
    menu.insertAction(before, item);
    before = item;
  }
  menu.exec(h->mapToGlobal(pos));
}

// ---- column layout

void CZelvoView::ToggleColumn(int column) {
  // Column 0, the icon column, cannot be hidden; the header menu offers no item for it either.
  if (column <= 0 || column >= kColumnCount) return;
  if (layout_->Visible(column)) layout_->Hide(column);
  else layout_->Show(column);
  ApplyColumnLayout();
}

void CZelvoView::ApplyColumnLayout() {
  QHeaderView* h = ctrl_->header();
  // The moves and resizes below fire the same header signals as the user's, which would write
  // half-applied states back into layout_.
  applyingLayout_ = true;
  setUpdatesEnabled(false);
  for (int pos = 0; pos < layout_->Count(); ++pos) {
    const int column = layout_->ColumnAt(pos);
    const int now = h->visualIndex(column);
    // Positions are settled from left to right, and a move only shifts sections from pos on. With
    // A B C D wanted as C A B D, moving C from 2 to 0 puts everything right and the other
    // positions need no move.
    if (now != pos) h->moveSection(now, pos);
  }
  for (int c = 0; c < layout_->Count(); ++c) {
    h->setSectionHidden(c, !layout_->Visible(c));
    if (layout_->Visible(c)) h->resizeSection(c, layout_->Width(c));
  }
  setUpdatesEnabled(true);
  applyingLayout_ = false;
}

void CZelvoView::LoadColumnLayout() {
  auto key = OpenSettingsKey(true);
  platform::RegValue v;
  // Only a text value counts as a stored layout. A missing value or another type leads to the
  // default layout below, which is then written in its place.
  if (key && key->QueryValue(kColumnLayoutValue, v) && v.type == platform::RegType::Text) {
    layout_->Apply(std::string(v.data.begin(), v.data.end()));
    return;
  }
  // The first start: the default layout, each column widened to what its
  // header and its usual cells need in this font and language.
  layout_->Apply(kDefaultColumnLayout);
  const QFontMetrics cells(ctrl_->font());
  const QFontMetrics head(ctrl_->header()->font());
  QStyle* st = ctrl_->style();
  // Room for both margins and the sort arrow, so a title that just fits is not cut when its column
  // becomes the sorted one.
  const int headPad = 2 * st->pixelMetric(QStyle::PM_HeaderMargin) + st->pixelMetric(QStyle::PM_HeaderMarkSize) + 8;
  const int cellPad = 2 * st->pixelMetric(QStyle::PM_FocusFrameHMargin) + 10;
  for (int c = 0; c < kColumnCount; ++c) {
    // These three keep their default widths and are not measured.
    if (c == kColIcon || c == kColProgress || c == kColUrl) continue;
    int need = head.horizontalAdvance(UiText(CListModel::TitleIdOf(c))) + headPad;
    for (const std::string& t : SampleCells(c))
      need = std::max(need, cells.horizontalAdvance(QString::fromStdString(t)) + cellPad);
    // Columns are only widened: a need of 90 replaces a recorded 75, while a recorded 120 stays.
    if (need > layout_->RecordedWidth(c)) layout_->SetWidth(c, need);
  }
  // Once stored, the next start finds the text and returns early, so the measuring is not
  // repeated. Without a key the widths apply to this run only.
  if (key) key->SetValue(kColumnLayoutValue, platform::RegValue::FromText(layout_->Format()));
}

void CZelvoView::SaveColumnLayout() {
  // Writes layout_ and not the header's state; the resize and move signals have kept it up to
  // date. If the key cannot be opened, nothing is saved.
  if (auto key = OpenSettingsKey(true)) key->SetValue(kColumnLayoutValue, platform::RegValue::FromText(layout_->Format()));
}

void CZelvoView::ReloadColours() { model_->SetColours(settings_.GetColours()); }

void CZelvoView::RetranslateUi() { model_->Retranslate(); }
