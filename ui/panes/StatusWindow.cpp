/*
 * Shows one download and follows it while the window is open. The constructor builds the widgets,
 * reads the record and attaches a store watch. Status, progress and change announcements for this
 * download then reach Refresh on the window's thread, which reads the record anew and fills the
 * widgets by the rules in panes. Start and stop go to the services and do not touch the widgets
 * themselves. Closing the dialog runs done, which detaches the watch, stores the check box and
 * tells the owner.
 */
#include "ui/panes/StatusWindow.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "downloadlist/ListService.h"
#include "engine/DownloadService.h"
#include "foundation/DisplayText.h"
#include "foundation/FileHelpers.h"
#include "foundation/StringTable.h"
#include "translations/StringIds.h"
#include "ui/list/ZVProgressBar.h"
#include "ui/list/rules/ListOperations.h"
#include "ui/panes/StoreWatch.h"
#include "ui/panes/rules/PaneRules.h"

namespace {

QString T(uint32_t id) { return QString::fromStdString(ZvString(id)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The desktop's icon for a file's type, found by its name alone (the file
// may not exist yet).
QIcon FileTypeIcon(const std::string& path) {
  // Kept between calls, because every refresh that finds the record asks for the icon again.
  static QMimeDatabase db;
  const QMimeType t = db.mimeTypeForFile(Q(NamePart(path)), QMimeDatabase::MatchExtension);
  // The type's own icon is tried first, then its generic one. A theme may hold neither, hence the
  // last resort below.
  QIcon icon = QIcon::fromTheme(t.iconName(), QIcon::fromTheme(t.genericIconName()));
  if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  return icon;
}

}  // namespace

CDownloadPropertiesDialog::CDownloadPropertiesDialog(uint32_t downloadId, Services services, QWidget* parent)
    : QDialog(parent), id_(downloadId), s_(std::move(services)) {
  setObjectName(QStringLiteral("170"));
  // Qt deletes the window on closing, so it has to be created with new, and nobody may use the
  // pointer after the closed callback.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowMinimizeButtonHint, true);

  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  icon_ = new QLabel(this);
  icon_->setObjectName(QStringLiteral("1090"));
  icon_->setFixedSize(20, 20);
  top->addWidget(icon_);
  auto* titles = new QVBoxLayout;
  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("1125"));
  name_ = new QLabel(this);
  name_->setObjectName(QStringLiteral("1126"));
  QFont semiBold(T(IDS_TITLE_FONT_FACE));
  semiBold.setPointSize(10);
  semiBold.setWeight(QFont::DemiBold);
  name_->setFont(semiBold);
  titles->addWidget(heading_);
  titles->addWidget(name_);
  top->addLayout(titles, 1);
  outer->addLayout(top);

  auto* form = new QFormLayout;
  // Adds one labelled line to the form and returns its value label, which Refresh fills later. The
  // text can be selected with the mouse for copying.
  auto row = [&](const char* id, uint32_t label) {
    auto* v = new QLabel(this);
    v->setObjectName(QString::fromLatin1(id));
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->setMinimumWidth(320);
    form->addRow(T(label), v);
    return v;
  };
  url_ = row("1098", IDS_PROP_ADDRESS);
  url_->setWordWrap(true);
  folder_ = row("1127", IDS_STATUSWIN_FOLDER);
  file_ = row("1100", IDS_STATUSWIN_FILE);
  status_ = row("1021", IDS_PROP_STATUS);
  timeLeft_ = row("1128", IDS_PROP_TIME_LEFT);
  speed_ = row("1130", IDS_STATUSWIN_SPEED);
  size_ = row("1131", IDS_PROP_SIZE);
  outer->addLayout(form);

  bar_ = new CZVProgressBar(this);
  bar_->setObjectName(QStringLiteral("1196"));
  bar_->setMinimumHeight(22);
  outer->addWidget(bar_);
  closeBox_ = new QCheckBox(T(IDS_STATUSWIN_CLOSE_DONE), this);
  closeBox_->setObjectName(QStringLiteral("1027"));
  outer->addWidget(closeBox_);

  auto* buttons = new QHBoxLayout;
  open_ = new QPushButton(T(IDS_STATUSWIN_OPEN), this);
  open_->setObjectName(QStringLiteral("1121"));
  start_ = new QPushButton(T(IDS_STATUSWIN_START), this);
  start_->setObjectName(QStringLiteral("1123"));
  stop_ = new QPushButton(T(IDS_STATUSWIN_STOP), this);
  stop_->setObjectName(QStringLiteral("1124"));
  auto* close = new QPushButton(T(IDS_STATUSWIN_CLOSE), this);
  close->setObjectName(QStringLiteral("1"));
  buttons->addWidget(open_);
  buttons->addWidget(start_);
  buttons->addWidget(stop_);
  buttons->addStretch(1);
  buttons->addWidget(close);
  outer->addLayout(buttons);
  heading_->setText(T(IDS_STATUSWIN_HEADING));

  connect(open_, &QPushButton::clicked, this, &CDownloadPropertiesDialog::OpenFile);
  connect(start_, &QPushButton::clicked, this, &CDownloadPropertiesDialog::StartDownload);
  connect(stop_, &QPushButton::clicked, this, &CDownloadPropertiesDialog::StopDownload);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // A change counts from the next refresh on; it reaches the settings in done.
  connect(closeBox_, &QCheckBox::toggled, this, [this](bool on) { closeOnCompletion_ = on; });

  DownloadRecord r;
  // Returning here leaves watch_ empty, so no announcement ever fills the window.
  if (id_ == 0 || s_.store == nullptr || !s_.store->GetDownload(id_, r)) return;  // shows nothing
  closeOnCompletion_ = s_.settings != nullptr && s_.settings->GetGeneral().CloseDownloadStatusOnCompletion != 0;
  closeBox_->setChecked(closeOnCompletion_);
  // Has to be set before the first Refresh, which compares it with the current status to tell a
  // download that completes now from one that was complete already.
  statusAtOpening_ = r.Status;
  // Attached before the first Refresh, so no change is lost between the two: an earlier one is in
  // the record Refresh reads, a later one arrives as a queued call.
  watch_ = std::make_unique<CStoreWatch>(*s_.store, this, [this](const ListNotification& n) { OnNotification(n); });
  Refresh(0, 0);
}

// Detaches from the store while the other members are still alive. The body has to stay in this
// file, because the header only declares CStoreWatch and unique_ptr needs the full type to delete
// it.
CDownloadPropertiesDialog::~CDownloadPropertiesDialog() { watch_.reset(); }

void CDownloadPropertiesDialog::OnNotification(const ListNotification& n) {
  // The watch passes on the announcements of all downloads, so those with another id are dropped
  // here. A call queued before closing can still arrive afterwards; closing_ stops it.
  if (closing_ || id_ == 0 || n.downloadId != id_) return;
  if (n.kind == kNotifyStatus) {
    Refresh(4, n.status);
  } else if (n.kind == kNotifyProgress || n.kind == kNotifyChanged) {
    Refresh(0, 0);
  }
}

void CDownloadPropertiesDialog::SetButtons(int32_t status) {
  const panes::StatusButtons b = panes::StatusWindowButtons(status);
  open_->setEnabled(b.open);
  start_->setEnabled(b.start);
  stop_->setEnabled(b.stop);
}

void CDownloadPropertiesDialog::Refresh(int kind, int32_t status) {
  if (closing_ || id_ == 0 || s_.store == nullptr) return;
  DownloadRecord r;
  if (!s_.store->GetDownload(id_, r)) return;  // gone: the buttons keep their state
  if (kind == 4) SetButtons(status);
  std::string folder, name;
  SplitPath(r.FileName, folder, name);
  // URLorg stands in while URL is empty.
  url_->setText(Q(r.URL.empty() ? r.URLorg : r.URL));
  folder_->setText(Q(folder));
  file_->setText(Q(name));
  name_->setText(Q(name));
  size_->setText(Q(SizeText(r.TotalBytesReceived) + " / " + SizeText(r.Size)));
  status_->setText(Q(StatusText(r.Status, r.ErrorReason)));
  timeLeft_->setText(Q(DurationText(r.TimeLeft)));
  const bool running = r.Status == kStatusConnecting || r.Status == kStatusDownloading;
  // A speed left in the record of a download that is neither connecting nor downloading is not
  // shown; the dash also covers a speed of 0.
  speed_->setText(running && r.Speed != 0 ? Q(SpeedText(r.Speed)) : QStringLiteral("-"));
  setWindowTitle(Q(panes::StatusWindowTitle(ZvString(IDS_STATUS_WINDOW_TITLE), ZvString(IDS_STATUS_WINDOW_TITLE_DONE), r)));
  icon_->setPixmap(FileTypeIcon(r.FileName).pixmap(16, 16));
  const panes::BarState bar = panes::StatusWindowBar(r);
  // With keep set the bar stays as the last refresh left it. Otherwise textId wins over literal,
  // which is used when textId is 0.
  if (!bar.keep) bar_->SetState(bar.mode, bar.percent, bar.textId != 0 ? T(bar.textId) : Q(bar.literal));
  // The buttons end up following the record just read, which can be newer than the status a queued
  // announcement carried.
  SetButtons(r.Status);
  emit refreshed();
  // Opened while downloading, with the box set, the window closes at the first refresh that reads
  // kStatusCompleted. Several refreshes may queue accept before it runs; closing_ keeps done from
  // storing and telling twice.
  if (panes::CloseOnCompletion(r.Status, statusAtOpening_, closeOnCompletion_)) {
    // Closed from the event loop, not from inside this refresh.
    QMetaObject::invokeMethod(this, [this] { accept(); }, Qt::QueuedConnection);
  }
}

void CDownloadPropertiesDialog::OpenFile() {
  // Read at the click, so the file name is the current one. The open callback is tested because
  // calling an empty std::function throws.
  DownloadRecord r;
  if (s_.store == nullptr || !s_.store->GetDownload(id_, r)) return;
  if (s_.open) s_.open(r.FileName);
}

void CDownloadPropertiesDialog::StartDownload() {
  // ListServices is built from dereferenced pointers, so all three must be there. The statuses
  // passed below are ones for which StatusWindowButtons enables the start button.
  if (s_.store == nullptr || s_.service == nullptr || s_.settings == nullptr) return;
  ListServices services{*s_.store, *s_.service, *s_.settings};
  StartDownloads(services, {id_}, {kStatusFailed, kStatusStopped, kStatusManual, kStatusScheduled});
}

void CDownloadPropertiesDialog::StopDownload() {
  if (s_.service != nullptr) s_.service->StopDownloadingJob(id_);
}

void CDownloadPropertiesDialog::done(int result) {
  if (!closing_) {
    // Set before anything else, so that a refresh or a second done during the calls below finds
    // the window already closing.
    closing_ = true;
    watch_.reset();
    if (s_.settings != nullptr && id_ != 0) {
      // The settings are read afresh and one field is changed, so other settings changed while the
      // window was open survive. Nothing is written when the box agrees with what is stored.
      GeneralSettings g = s_.settings->GetGeneral();
      const uint32_t box = closeBox_->isChecked() ? 1 : 0;
      if (g.CloseDownloadStatusOnCompletion != box) {
        g.CloseDownloadStatusOnCompletion = box;
        s_.settings->SetGeneral(g);
        s_.settings->Save();
      }
    }
    // Comes before QDialog::done, while the window still exists.
    if (s_.closed) s_.closed(id_);
  }
  QDialog::done(result);
}
