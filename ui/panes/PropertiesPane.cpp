/*
 * Shows the fields of one selected download and writes the user's edits back. Selection changes
 * and store notifications lead to PostRefresh, which gathers them into one Refresh that copies the
 * record into the widgets. The widgets' signals lead to the Commit methods, which compare with the
 * stored record and then change the store and, for connections, the running job. Since filling a
 * widget can emit the same signals as a user's edit, filling_ is set meanwhile and makes the
 * Commit methods return at once. A shownId_ of 0 means that a message is shown instead of the
 * fields.
 */
#include "ui/panes/PropertiesPane.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "downloadlist/ListService.h"
#include "engine/DownloadService.h"
#include "foundation/DisplayText.h"
#include "foundation/StringTable.h"
#include "translations/StringIds.h"
#include "ui/list/ZVProgressBar.h"
#include "ui/list/rules/ListOperations.h"
#include "ui/panes/StoreWatch.h"
#include "ui/panes/rules/PaneRules.h"

namespace {

QString T(uint32_t id) { return QString::fromStdString(ZvString(id)); }

// An unset time gives a dash; otherwise the parts are padded with zeros, as in 2024/03/07
// 09:05:00.
QString DateText(const SystemTime& t) {
  if (!t.IsSet()) return QStringLiteral("-");
  return QString::asprintf("%04u/%02u/%02u %02u:%02u:%02u", unsigned(t.year), unsigned(t.month), unsigned(t.day),
                           unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
}

// A text id of 0 means that the bar carries ready-made text instead of a translatable one.
QString BarText(const panes::BarState& b) {
  return b.textId != 0 ? T(b.textId) : QString::fromStdString(b.literal);
}

}  // namespace

CPropertiesDialog::CPropertiesDialog(CDownloadListStore& store, CDownloadService& service, CSettingsStore& settings,
                                     QWidget* parent)
    : QWidget(parent), store_(store), service_(service), settings_(settings) {
  setObjectName(QStringLiteral("176"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  outer->addWidget(stack_);

  message_ = new QLabel(stack_);
  message_->setObjectName(QStringLiteral("1107"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  // The order of the pages matters: the message is page 0 and the scrolled fields are page 1, and
  // ShowMessage and SetSelection switch by these numbers.
  stack_->addWidget(message_);

  auto* scroll = new QScrollArea(stack_);
  scroll->setObjectName(QStringLiteral("PropertiesScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->verticalScrollBar()->setSingleStep(12);
  auto* fields = new QWidget(scroll);
  fields->setObjectName(QStringLiteral("PropertiesFields"));
  scroll->setWidget(fields);
  stack_->addWidget(scroll);

  auto* grid = new QGridLayout(fields);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(4);
  heading_ = new QLabel(fields);
  heading_->setObjectName(QStringLiteral("1137"));
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);
  grid->addWidget(heading_, 0, 0, 1, 4);
  bar_ = new CZVProgressBar(fields);
  bar_->setObjectName(QStringLiteral("1134"));
  grid->addWidget(bar_, 1, 0, 1, 4);
  note_ = new QLabel(fields);
  note_->setObjectName(QStringLiteral("1193"));
  note_->setWordWrap(true);
  grid->addWidget(note_, 2, 0, 1, 4);

  // Rows 0 to 2 hold the heading, the bar and the note. From here on, the last widget placed in a
  // row advances the counter.
  int row = 3;
  // Captions are created without text. Retranslate finds them by object name, so a name changed
  // here must be changed in its table as well.
  auto label = [&](const char* id, int r, int c) {
    auto* l = new QLabel(fields);
    l->setObjectName(QString::fromLatin1(id));
    grid->addWidget(l, r, c);
    return l;
  };
  auto value = [&](const char* id, int r, int c, int span = 1) {
    auto* l = new QLabel(fields);
    l->setObjectName(QString::fromLatin1(id));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(l, r, c, 1, span);
    return l;
  };

  label("1098", row, 0);
  url_ = new QLineEdit(fields);
  url_->setObjectName(QStringLiteral("1018"));
  url_->setReadOnly(true);
  grid->addWidget(url_, row++, 1, 1, 3);

  label("1100", row, 0);
  path_ = new QLineEdit(fields);
  path_->setObjectName(QStringLiteral("1019"));
  grid->addWidget(path_, row++, 1, 1, 3);
  pathError_ = new QLabel(fields);
  pathError_->setObjectName(QStringLiteral("PathRefused"));
  pathError_->setWordWrap(true);
  QPalette red = pathError_->palette();
  red.setColor(QPalette::WindowText, QColor(180, 0, 0));
  pathError_->setPalette(red);
  pathError_->hide();
  grid->addWidget(pathError_, row++, 1, 1, 3);

  label("1104", row, 0);
  connections_ = new QSpinBox(fields);
  connections_->setObjectName(QStringLiteral("1031"));
  // The limits are the same constants Refresh falls back on, so the box cannot hold a number
  // outside them.
  connections_->setRange(panes::kMinConnections, panes::kMaxConnections);
  // Taken when the user ends the edit or steps it, not at every keystroke; a
  // number out of range is corrected back to the value before.
  connections_->setKeyboardTracking(false);
  connections_->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  grid->addWidget(connections_, row, 1);
  label("1102", row, 2);
  priority_ = new QComboBox(fields);
  priority_->setObjectName(QStringLiteral("1032"));
  grid->addWidget(priority_, row++, 3);

  label("1103", row, 0);
  category_ = new QComboBox(fields);
  category_->setObjectName(QStringLiteral("1028"));
  grid->addWidget(category_, row, 1);
  label("1021", row, 2);
  size_ = value("1116", row++, 3);

  label("1110", row, 0);
  status_ = value("1115", row, 1);
  label("1136", row, 2);
  queue_ = value("1135", row++, 3);

  label("1114", row, 0);
  elapsed_ = value("1117", row, 1);
  timeLeftLabel_ = label("1112", row, 2);
  timeLeft_ = value("1118", row++, 3);

  label("1111", row, 0);
  added_ = value("1119", row, 1);
  label("1113", row, 2);
  completed_ = value("1120", row++, 3);
  // The empty row after the last takes the spare height, which keeps the fields together at the
  // top. The two value columns share the spare width equally.
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  // Connected before the combo boxes are first filled; filling_ keeps that filling from being
  // taken for a user's choice.
  connect(path_, &QLineEdit::editingFinished, this, &CPropertiesDialog::CommitPath);
  connect(connections_, &QSpinBox::valueChanged, this, &CPropertiesDialog::CommitConnections);
  connect(priority_, &QComboBox::currentIndexChanged, this, &CPropertiesDialog::CommitPriority);
  connect(category_, &QComboBox::currentIndexChanged, this, &CPropertiesDialog::CommitCategory);

  Retranslate();
  ReloadCategories();
  ShowMessage(IDS_NOTHING_SELECTED);
  // Started last, because a notification may use any of the widgets created above.
  watch_ = std::make_unique<CStoreWatch>(store_, this, [this](const ListNotification& n) { OnNotification(n); });
}

CPropertiesDialog::~CPropertiesDialog() { watch_.reset(); }

// Sets the texts again in the current language. It also serves as the first filling of the
// captions and the priority list, called from the constructor.
void CPropertiesDialog::Retranslate() {
  const std::pair<const char*, uint32_t> captions[] = {
      {"1137", IDS_PROP_HEADING}, {"1021", IDS_PROP_SIZE},         {"1111", IDS_PROP_DATE_ADDED},
      {"1098", IDS_PROP_ADDRESS}, {"1110", IDS_PROP_STATUS},       {"1100", IDS_PROP_SAVE_TO},
      {"1136", IDS_PROP_QUEUE_POSITION}, {"1113", IDS_PROP_DATE_COMPLETED}, {"1102", IDS_PROP_PRIORITY},
      {"1103", IDS_PROP_CATEGORY}, {"1104", IDS_PROP_CONNECTIONS}, {"1114", IDS_PROP_ELAPSED},
      {"1112", IDS_PROP_TIME_LEFT},
  };
  for (const auto& [name, id] : captions) {
    if (auto* l = findChild<QLabel*>(QString::fromLatin1(name))) l->setText(T(id));
  }
  pathError_->setText(T(IDS_PROP_PATH_REFUSED));
  filling_ = true;
  // Six entries mean the list was filled before, so its choice is kept. On the first call the list
  // is empty and index 5, no priority, is chosen.
  const int current = priority_->count() == 6 ? priority_->currentIndex() : 5;
  priority_->clear();
  for (int i = 1; i <= 5; ++i) priority_->addItem(T(IDS_PRIORITY) + QStringLiteral(" %1").arg(i));
  priority_->addItem(T(IDS_PRIORITY_NONE));
  priority_->setCurrentIndex(current);
  filling_ = false;
  if (messageId_ != 0) message_->setText(T(messageId_));
  // The caption loop has put the time-left caption back, while a completed download shows total
  // time there. The refresh corrects this and translates the status, note and bar texts.
  if (shownId_ != 0) PostRefresh();
}

// Rebuilds the list and restores the choice by category id, since positions shift when categories
// come or go. A category that has gone falls back to the blank first entry, whose id is 0; the
// record itself is not changed. As filling_ is a plain flag that is cleared at the end, this must
// not be called in the middle of Refresh.
void CPropertiesDialog::ReloadCategories() {
  filling_ = true;
  const uint32_t current = category_->currentData().toUInt();
  category_->clear();
  category_->addItem(QString(), QVariant::fromValue<uint32_t>(0));
  // Depth first, as the tree shows them; a parent loop in the file is cut off.
  std::function<void(uint32_t, int)> add = [&](uint32_t parent, int depth) {
    if (depth > 32) return;
    for (const CategoryRecord& c : store_.GetSubCategories(parent)) {
      // A category that names itself as its parent would otherwise be listed again at every level
      // down to the depth limit.
      if (c.CATEGORYID == parent) continue;
      // Two spaces for each level, so a category at depth 2 is indented by four. The id goes into
      // the item's data, which CommitCategory reads.
      category_->addItem(QString(depth * 2, QLatin1Char(' ')) + QString::fromStdString(c.Name),
                         QVariant::fromValue<uint32_t>(c.CATEGORYID));
      add(c.CATEGORYID, depth + 1);
    }
  };
  add(kCategoryRoot, 0);
  const int i = category_->findData(QVariant::fromValue<uint32_t>(current));
  category_->setCurrentIndex(i < 0 ? 0 : i);
  filling_ = false;
}

// Remembers the id so that Retranslate can set the text again. Callers clear shownId_ themselves.
void CPropertiesDialog::ShowMessage(uint32_t textId) {
  messageId_ = textId;
  message_->setText(T(textId));
  stack_->setCurrentIndex(0);
}

void CPropertiesDialog::SetSelection(const QVector<uint32_t>& ids) {
  if (ids.isEmpty()) {
    shownId_ = 0;
    ShowMessage(IDS_NOTHING_SELECTED);
    return;
  }
  if (ids.size() > 1) {
    shownId_ = 0;
    ShowMessage(IDS_PROPERTIES_MULTI_SELECTED);
    return;
  }
  const uint32_t id = ids.front();
  if (id != shownId_) {
    // A path being typed for the download shown so far is not carried over.
    pathError_->hide();
    shownId_ = id;
    // No known status, so that the next Refresh sets which fields can be edited even if the new
    // download has the same status as the last one.
    lastStatus_ = -1;
    // Categories may have been added since; the list is short.
    ReloadCategories();
  }
  // Cleared so that Retranslate leaves the hidden message alone while the fields are shown.
  messageId_ = 0;
  stack_->setCurrentIndex(1);
  PostRefresh();
}

// Only notifications about the shown download refresh the fields. The extra test for 0 keeps a
// notification with id 0 from matching an empty pane.
void CPropertiesDialog::OnNotification(const ListNotification& n) {
  switch (n.kind) {
    case kNotifyDeleted:
      if (n.downloadId == shownId_ && shownId_ != 0) {
        shownId_ = 0;
        ShowMessage(IDS_NOTHING_SELECTED);
      }
      break;
    case kNotifyStatus:
    case kNotifyProgress:
    case kNotifyChanged:
      if (n.downloadId == shownId_ && shownId_ != 0) PostRefresh();
      break;
    case kNotifyCategoryDeleted:
      ReloadCategories();
      break;
    case kNotifyAdded:
      break;
    default:
      break;
  }
}

// Runs Refresh once from the event loop, however many notifications arrive before that: ten
// progress reports in a row give one refresh. With this object as the timer's context, nothing
// runs after the pane is destroyed.
void CPropertiesDialog::PostRefresh() {
  if (refreshPosted_) return;
  refreshPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the refresh, so that a change announced while it runs posts another one.
    refreshPosted_ = false;
    Refresh();
  });
}

// The path is disabled, but the connections box is only made read-only, so its number stays
// readable. Its arrows follow a separate flag.
void CPropertiesDialog::SetEditable(int32_t status) {
  const panes::EditableFields e = panes::PropertiesEditable(status);
  path_->setEnabled(e.path);
  connections_->setReadOnly(!e.connections);
  connections_->setButtonSymbols(e.spin ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
}

// Emits refreshed on every way out, also when there is nothing to show. A record that has vanished
// from the store turns the pane back to the message.
void CPropertiesDialog::Refresh() {
  if (shownId_ == 0) {
    emit refreshed();
    return;
  }
  DownloadRecord r;
  if (!store_.GetDownload(shownId_, r)) {
    shownId_ = 0;
    ShowMessage(IDS_NOTHING_SELECTED);
    emit refreshed();
    return;
  }
  filling_ = true;
  // Editability depends on the status alone, so it is set only when the status changes and not at
  // each progress report.
  if (r.Status != lastStatus_) {
    SetEditable(r.Status);
    lastStatus_ = r.Status;
  }
  // Streaming is tested first, so a stream that cannot be resumed shows only the recording note.
  if (r.IsStreaming != 0) {
    note_->setText(T(IDS_STREAM_RECORDING));
  } else if (r.CanbeResumed == 0) {
    note_->setText(T(IDS_NOTE_NOT_RESUMABLE));
  } else {
    note_->clear();
  }
  note_->setVisible(!note_->text().isEmpty());
  url_->setText(QString::fromStdString(r.URL.empty() ? r.URLorg : r.URL));
  // The path the user is typing is left alone until the edit ends.
  if (!path_->hasFocus()) path_->setText(QString::fromStdString(r.FileName));
  size_->setText(QString::fromStdString(SizeText(r.TotalBytesReceived) + " / " + SizeText(r.Size)));
  status_->setText(QString::fromStdString(StatusText(r.Status, r.ErrorReason)));
  elapsed_->setText(QString::fromStdString(DurationText(r.Elapsed)));
  // A finished download has no time left, so the same field shows the elapsed time under another
  // caption.
  if (r.Status == kStatusCompleted) {
    timeLeftLabel_->setText(T(IDS_PROP_TOTAL_TIME));
    timeLeft_->setText(QString::fromStdString(DurationText(r.Elapsed)));
  } else {
    timeLeftLabel_->setText(T(IDS_PROP_TIME_LEFT));
    timeLeft_->setText(QString::fromStdString(DurationText(r.TimeLeft)));
  }
  added_->setText(DateText(r.CreatDate));
  completed_->setText(r.Status == kStatusCompleted ? DateText(r.CompleteDate) : QStringLiteral("-"));
  // Ids up to the root count as no category and select the blank entry with data 0, as does an id
  // that the list does not contain.
  const int cat = category_->findData(QVariant::fromValue<uint32_t>(r.CatID <= kCategoryRoot ? 0 : r.CatID));
  category_->setCurrentIndex(cat < 0 ? 0 : cat);
  const uint32_t position = service_.WaitingPosition(shownId_);
  queue_->setText(position == 0 ? QStringLiteral("-") : QString::number(position));
  const panes::BarState bar = panes::PropertiesBar(r);
  // With keep set, the bar stays as the last refresh left it.
  if (!bar.keep) bar_->SetState(bar.mode, bar.percent, BarText(bar));
  // The stored priority is the list index itself: 0 shows the entry numbered 1, 4 the entry
  // numbered 5, and 5 or more shows none.
  priority_->setCurrentIndex(r.Priority > 5 ? 5 : static_cast<int>(r.Priority));
  // A number being typed is not overwritten. An unacceptable stored count is shown as the minimum
  // without being written to the record.
  if (!connections_->hasFocus()) {
    const int n = static_cast<int>(r.SplitDownloadNum);
    connections_->setValue(panes::ConnectionsAcceptable(n) ? n : panes::kMinConnections);
  }
  filling_ = false;
  emit refreshed();
}

// Editing also finishes when the field loses focus with nothing changed, so an equal path ends
// here and only hides an earlier refusal. A refused path is replaced by the stored one and the red
// text appears.
void CPropertiesDialog::CommitPath() {
  if (filling_ || shownId_ == 0) return;
  DownloadRecord r;
  if (!store_.GetDownload(shownId_, r)) return;
  const std::string path = path_->text().toStdString();
  if (path == r.FileName) {
    pathError_->hide();
    return;
  }
  if (!panes::PathAcceptable(path)) {
    pathError_->show();
    path_->setText(QString::fromStdString(r.FileName));
    return;
  }
  pathError_->hide();
  store_.SetFileNames(shownId_, path, false, {});
}

void CPropertiesDialog::CommitConnections(int value) {
  if (filling_ || shownId_ == 0) return;
  if (!panes::ConnectionsAcceptable(value)) return;
  DownloadRecord r;
  // An unchanged count goes neither to the service nor to the store.
  if (!store_.GetDownload(shownId_, r) || r.SplitDownloadNum == static_cast<uint32_t>(value)) return;
  // The running (or waiting) download takes the new count at once; the
  // record keeps it for the next start.
  service_.ModifySplitDownloadNum(shownId_, value);
  store_.SetConnections(shownId_, static_cast<uint32_t>(value));
}

// The index is stored as the priority, the counterpart of the mapping in Refresh: choosing the
// entry numbered 3 stores 2, and the last entry stores 5. A negative index means that nothing is
// chosen.
void CPropertiesDialog::CommitPriority(int index) {
  if (filling_ || shownId_ == 0 || index < 0) return;
  ListServices s{store_, service_, settings_};
  SetPriorities(s, {shownId_}, static_cast<uint32_t>(index));
}

void CPropertiesDialog::CommitCategory(int index) {
  if (filling_ || shownId_ == 0 || index < 0) return;
  const uint32_t category = category_->itemData(index).toUInt();
  DownloadRecord r;
  if (!store_.GetDownload(shownId_, r)) return;
  // The same folding as in Refresh, so choosing the blank entry for a download without a category
  // moves nothing.
  const uint32_t now = r.CatID <= kCategoryRoot ? 0 : r.CatID;
  if (now == category) return;
  MoveToCategory(store_, {shownId_}, category);
}
