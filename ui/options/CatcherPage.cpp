/*
 * The page edits page_, a copy that Load takes from the shared pages and Store puts back. Its two
 * lists are kept in different ways: an extension edit goes into page_ at once and the widget is
 * rebuilt from it, while ignored sites live in the list widget until Store reads them out. The
 * browser boxes are likewise read in Store, and UpdateEnabled greys what depends on them. User
 * edits emit changed, which the options dialog uses to enable Apply.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

#include "translations/StringIds.h"
#include "ui/options/OptionsPageWidgets.h"

namespace zvui {

CURLCatcherOptionsDialog::CURLCatcherOptionsDialog(QWidget* parent)
    : COptionsPage(kPageCatcher, IDS_OPT_PAGE_URL_CATCHER, parent) {
  captureChromium_ = Check(1072, IDS_OPT_CAPTURE_CHROMIUM);
  captureFirefox_ = Check(1073, IDS_OPT_CAPTURE_FIREFOX);
  front_ = Check(1075, IDS_OPT_BRING_TO_FRONT);
  promptChromium_ = Check(227, IDS_OPT_PROMPT_CHROMIUM);
  promptFirefox_ = Check(228, IDS_OPT_PROMPT_FIREFOX);
  sites_ = new QListWidget(this);
  sites_->setObjectName("1074");
  sites_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  extensions_ = new QListWidget(this);
  extensions_->setObjectName("222");
  extensions_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  addSite_ = new QPushButton(UiText(IDS_OPT_ADD), this);
  addSite_->setObjectName("1007");
  removeSites_ = new QPushButton(UiText(IDS_OPT_REMOVE), this);
  removeSites_->setObjectName("221");
  addExtension_ = new QPushButton(UiText(IDS_OPT_ADD), this);
  addExtension_->setObjectName("225");
  removeExtensions_ = new QPushButton(UiText(IDS_OPT_REMOVE), this);
  removeExtensions_->setObjectName("226");

  QGridLayout* g = Grid();
  g->addWidget(captureChromium_, 0, 0);
  g->addWidget(promptChromium_, 0, 1);
  g->addWidget(captureFirefox_, 1, 0);
  g->addWidget(promptFirefox_, 1, 1);
  g->addWidget(front_, 2, 0, 1, 2);
  g->addWidget(Label(IDS_OPT_IGNORED_SITES), 3, 0);
  g->addWidget(Label(IDS_OPT_EXTENSIONS), 3, 1);
  g->addWidget(sites_, 4, 0);
  g->addWidget(extensions_, 4, 1);
  auto* siteButtons = new QHBoxLayout;
  siteButtons->addWidget(addSite_);
  siteButtons->addWidget(removeSites_);
  auto* extButtons = new QHBoxLayout;
  extButtons->addWidget(addExtension_);
  extButtons->addWidget(removeExtensions_);
  g->addLayout(siteButtons, 5, 0);
  g->addLayout(extButtons, 5, 1);

  connect(captureChromium_, &QCheckBox::toggled, this, &CURLCatcherOptionsDialog::UpdateEnabled);
  connect(captureFirefox_, &QCheckBox::toggled, this, &CURLCatcherOptionsDialog::UpdateEnabled);
  connect(sites_, &QListWidget::itemSelectionChanged, this, [this] {
    removeSites_->setEnabled(sites_->selectedItems().size() == 1);
  });
  connect(extensions_, &QListWidget::itemSelectionChanged, this,
          [this] { removeExtensions_->setEnabled(!extensions_->selectedItems().isEmpty() && extensions_->isEnabled()); });
  // Ticks go straight to page_, so row i of the widget must stand for page_.extensions[i].
  // FillExtensions keeps the two in step by building the rows in vector order, and this list must
  // therefore not be sorted on its own.
  connect(extensions_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    const int row = extensions_->row(item);
    // row() gives -1 for an item that is not in the list, so both ends are checked before
    // indexing.
    if (row >= 0 && static_cast<size_t>(row) < page_.extensions.size()) {
      page_.extensions[row].checked = item->checkState() == Qt::Checked;
      emit changed();
    }
  });
  connect(sites_, &QListWidget::itemChanged, this, &COptionsPage::changed);
  connect(addSite_, &QPushButton::clicked, this, [this] {
    auto* item = new QListWidgetItem(UiText(IDS_NEW_IGNORED_SITE));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // The item has to be in the list before editItem can open an editor on it. Inserting does not
    // fire itemChanged, which is why changed is emitted by hand below.
    sites_->insertItem(0, item);
    sites_->setFocus();
    sites_->editItem(item);
    emit changed();
  });
  connect(removeSites_, &QPushButton::clicked, this, [this] {
    // Counts down because takeItem moves the later rows up: with row 1 of three removed, the old
    // row 2 becomes row 1 and an upward loop would step over it. takeItem also passes ownership to
    // the caller, hence the delete.
    for (int i = sites_->count() - 1; i >= 0; --i) {
      if (sites_->item(i)->isSelected()) delete sites_->takeItem(i);
    }
    emit changed();
  });
  connect(addExtension_, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString typed = QInputDialog::getText(this, UiText(IDS_OPT_ADD_EXTENSION_TITLE),
                                                UiText(IDS_OPT_ADD_EXTENSION_LABEL), QLineEdit::Normal, {}, &ok);
    // A cancelled prompt and blank text are both dropped. Other text is passed on untrimmed, as
    // typed.
    if (ok && !typed.trimmed().isEmpty()) AddExtension(typed);
  });
  connect(removeExtensions_, &QPushButton::clicked, this, [this] {
    // The selected rows are gathered first, in ascending order, because they index
    // page_.extensions as it stands before the removal.
    std::vector<size_t> rows;
    for (int i = 0; i < extensions_->count(); ++i) {
      if (extensions_->item(i)->isSelected()) rows.push_back(static_cast<size_t>(i));
    }
    page_.RemoveExtensions(rows);
    // Rebuilding the rows restores the match between row numbers and vector indexes that the tick
    // handler relies on.
    FillExtensions();
    emit changed();
  });
}

void CURLCatcherOptionsDialog::AddExtension(const QString& typed) {
  // The result is a code: kIdsExtensionListed brings up the message that the extension exists, 1
  // means the list must be redrawn, and other values leave the page as it is without a word.
  const uint32_t r = page_.AddExtension(typed.toStdString());
  if (r == kIdsExtensionListed) {
    QMessageBox::information(this, UiText(IDS_OPT_PAGE_URL_CATCHER), UiText(IDS_EXTENSION_EXISTS));
    return;
  }
  if (r == 1) {
    FillExtensions();
    emit changed();
  }
}

void CURLCatcherOptionsDialog::FillExtensions() {
  // Setting flags and check states fires itemChanged, whose handler would write to
  // page_.extensions while the loop below reads it, and would report a change nobody made.
  QSignalBlocker block(extensions_);
  extensions_->clear();
  for (const CatcherExtension& e : page_.extensions) {
    auto* item = new QListWidgetItem(QString::fromStdString(e.text), extensions_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(e.checked ? Qt::Checked : Qt::Unchecked);
  }
  // The rebuilt rows have no selection, and with the signals blocked the selection handler cannot
  // turn the button off.
  removeExtensions_->setEnabled(false);
}

// A prompt box follows its own browser, while the shared controls need either one. With Chromium
// off and Firefox on, the Chromium prompt is grey but the extension list stays usable. Greyed
// boxes keep their ticks, and Store still saves them.
void CURLCatcherOptionsDialog::UpdateEnabled() {
  const bool any = captureChromium_->isChecked() || captureFirefox_->isChecked();
  promptChromium_->setEnabled(captureChromium_->isChecked());
  promptFirefox_->setEnabled(captureFirefox_->isChecked());
  front_->setEnabled(any);
  extensions_->setEnabled(any);
  addExtension_->setEnabled(any);
  removeExtensions_->setEnabled(false);
}

void CURLCatcherOptionsDialog::Load(const OptionsPages& p) {
  page_ = p.catcher;
  captureChromium_->setChecked(page_.values.CaptureIE != 0);
  captureFirefox_->setChecked(page_.values.CaptureFirefox != 0);
  front_->setChecked(page_.values.Bring_to_front != 0);
  promptChromium_->setChecked(page_.values.PromptIE != 0);
  promptFirefox_->setChecked(page_.values.PromptFireFox != 0);
  {
    // setFlags fires itemChanged here too, and for this list that signal leads directly to
    // changed.
    QSignalBlocker block(sites_);
    sites_->clear();
    for (const std::string& s : page_.sites) {
      auto* item = new QListWidgetItem(QString::fromStdString(s), sites_);
      item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
  }
  removeSites_->setEnabled(false);
  FillExtensions();
  // Called outright because setChecked emits nothing when a box already has the wanted state, so
  // the toggled handlers may not have run.
  UpdateEnabled();
}

// The Chromium boxes are kept in CaptureIE and PromptIE, matching Load. The extensions need no
// reading here, since page_ has followed their edits.
void CURLCatcherOptionsDialog::Store(OptionsPages& p) {
  page_.values.CaptureIE = captureChromium_->isChecked() ? 1 : 0;
  page_.values.CaptureFirefox = captureFirefox_->isChecked() ? 1 : 0;
  page_.values.Bring_to_front = front_->isChecked() ? 1 : 0;
  page_.values.PromptIE = promptChromium_->isChecked() ? 1 : 0;
  page_.values.PromptFireFox = promptFirefox_->isChecked() ? 1 : 0;
  page_.sites.clear();
  for (int i = 0; i < sites_->count(); ++i) {
    const std::string s = sites_->item(i)->text().trimmed().toStdString();
    // Sites are trimmed and blank ones left out, so " a.com " is stored as "a.com" and a new row
    // whose text was erased vanishes.
    if (!s.empty()) page_.sites.push_back(s);
  }
  p.catcher = page_;
}

}  // namespace zvui
