/*
 * Builds the toolbar's row of widgets and keeps it in step with the model. Clicks, menu choices
 * and Enter all end in the model's OnCommand with an identifier of the toolbar's language; the
 * model answers through onChanged, which runs Refresh to copy captions, cue text and search
 * history back into the widgets. Menus are filled from the model each time they open. The widgets
 * must exist before the model's callbacks are set, and the callbacks are taken away before the
 * widgets go.
 */
#include "toolband/band/BandToolBarCtrl.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>

#include "toolband/core/BandIds.h"
#include "toolband/core/BandStrings.h"

using namespace toolband;

CBandComboBoxCtrl::CBandComboBoxCtrl(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Enter must not add the typed text to the list by itself: the entries come from the model's
  // history in Refresh.
  setInsertPolicy(QComboBox::NoInsert);
  setFixedWidth(250);
  setMaxVisibleItems(20);
  // The drop-down list is wider than the box, so long searches stay readable.
  view()->setMinimumWidth(300);
  // Dragged text may be dropped into the box.
  lineEdit()->setAcceptDrops(true);
}

// The order of the calls below is the order on screen, since each one appends to the row. A
// caption of 0 makes an image button, a menu of 0 a button without a menu.
CBandToolBarCtrl::CBandToolBarCtrl(bool german, QWidget* parent) : QWidget(parent), model_(german) {
  setObjectName(kBandToolBarClass);
  setProperty("controlId", 0xE800);
  setProperty("toolbarResource", german ? kToolbarGerman : kToolbarEnglish);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  AddButton(kBtnHome, 108, QToolButton::MenuButtonPopup, kMenuZelvo, "go-home");
  AddSeparator();
  searchBox_ = new CBandComboBoxCtrl(this);
  // The object name carries the local identifier: 10769 in the English toolbar, 50769 in the
  // German one.
  searchBox_->setObjectName(QString::number(Local(kBtnSearchBox)));
  searchBox_->setToolTip(QString::fromUtf8(BandText(kBtnSearchBox, german)));
  row->addSpacing(3);
  row->addWidget(searchBox_);
  items_.push_back(searchBox_);
  searchButton_ = AddButton(kBtnSearch, kStrSearchWeb, QToolButton::MenuButtonPopup, kMenuSearch, "edit-find");
  AddSeparator();
  AddButton(kBtnNews, 0, QToolButton::DelayedPopup, 0, "text-html");
  AddButton(kBtnVideos, 0, QToolButton::DelayedPopup, 0, "video-x-generic");
  AddButton(kBtnMaps, 0, QToolButton::DelayedPopup, 0, "applications-internet");
  AddButton(kBtnLocal, 0, QToolButton::DelayedPopup, 0, "go-jump");
  AddSeparator();
  AddButton(kBtnVideoSites, 102, QToolButton::InstantPopup, kMenuVideoSites, "video-x-generic");
  AddButton(kBtnSoftwareSites, 103, QToolButton::InstantPopup, kMenuSoftwareSites, "applications-other");
  AddButton(kBtnMusicSites, 104, QToolButton::InstantPopup, kMenuMusicSites, "audio-x-generic");
  AddSeparator();
  AddButton(kBtnNew, 105, QToolButton::DelayedPopup, 0, "document-new");
  AddButton(kBtnDownload, 106, QToolButton::MenuButtonPopup, kMenuDownload, "go-down");
  AddSeparator();
  videoButton_ = AddButton(kBtnVideoList, kStrNoVideo, QToolButton::InstantPopup, kMenuVideoList, "camera-video");
  row->addStretch(1);

  model_.searchText = [this] { return searchBox_->currentText().toStdString(); };
  // Set only now, because Refresh uses the search box and both remembered buttons without testing
  // them for null.
  model_.onChanged = [this] { Refresh(); };
  connect(searchBox_->lineEdit(), &QLineEdit::returnPressed, this,
          [this] { model_.OnCommand(Local(kBtnSearch)); });
  Refresh();
}

CBandToolBarCtrl::~CBandToolBarCtrl() {
  // Both callbacks capture this toolbar. They are cleared so that the model, which is destroyed
  // after this body, cannot call into a half-destroyed widget.
  model_.onChanged = nullptr;
  model_.searchText = nullptr;
}

uint32_t CBandToolBarCtrl::Local(uint32_t english) const { return LocalCommand(english, German()); }

// Creates one button and appends it to the row and to items_. The id and menu are given as English
// numbers and are translated here, while the returned pointer is owned by the toolbar as its Qt
// parent.
QToolButton* CBandToolBarCtrl::AddButton(uint32_t id, uint32_t caption, QToolButton::ToolButtonPopupMode mode,
                                         uint32_t englishMenu, const char* icon) {
  auto* b = new QToolButton(this);
  b->setObjectName(QString::number(Local(id)));
  b->setAutoRaise(true);
  b->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
  b->setToolTip(QString::fromUtf8(BandText(id, German())));
  b->setText(caption != 0 ? QString::fromUtf8(BandText(caption, German())) : QString());
  b->setToolButtonStyle(caption != 0 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
  if (caption == 0 && b->icon().isNull()) {
    // Without an icon theme an image-only button would be an empty patch: it
    // shows its tooltip's text instead.
    b->setText(b->toolTip());
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  }
  if (englishMenu != 0) {
    auto* menu = new QMenu(b);
    menu->setObjectName(QString::number(German() ? GermanMenu(englishMenu) : englishMenu));
    // The menu stays empty until it is about to show, so its entries and check marks reflect the
    // model at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, englishMenu] { PrepareMenu(menu, englishMenu); });
    b->setMenu(menu);
    b->setPopupMode(mode);
  }
  // With InstantPopup a press opens the menu, so there is no command to connect. In the other
  // modes a click runs the button's own command.
  if (mode != QToolButton::InstantPopup) {
    const uint32_t local = Local(id);
    connect(b, &QToolButton::clicked, this, [this, local] { model_.OnCommand(local); });
  }
  layout()->addWidget(b);
  items_.push_back(b);
  return b;
}

void CBandToolBarCtrl::AddSeparator() {
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedWidth(8);
  layout()->addWidget(line);
  items_.push_back(line);
}

void CBandToolBarCtrl::PrepareMenu(QMenu* menu, uint32_t englishMenu) {
  // Removes the entries of the previous opening, which would otherwise pile up.
  menu->clear();
  for (const MenuItem& item : model_.Menu(englishMenu)) {
    if (item.id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromUtf8(item.text));
    a->setObjectName(QString::number(item.id));
    a->setData(item.id);
    if (item.checked) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    // Copied because the slot runs later, when the loop's item no longer exists.
    const uint32_t id = item.id;
    // Queued: the menu closes before a command that may take a while runs.
    connect(a, &QAction::triggered, this, [this, id] { model_.OnCommand(id); }, Qt::QueuedConnection);
  }
}

void CBandToolBarCtrl::SetBrowser(BandBrowser browser) { model_.SetBrowser(std::move(browser)); }

void CBandToolBarCtrl::Refresh() {
  videoButton_->setText(QString::fromStdString(model_.VideoCaption()));
  videoButton_->setEnabled(model_.VideoButtonEnabled());
  searchButton_->setText(QString::fromStdString(model_.SearchCaption()));
  searchBox_->lineEdit()->setPlaceholderText(QString::fromStdString(model_.CueText()));
  QStringList texts;
  for (const std::string& t : model_.History().Texts()) texts << QString::fromStdString(t);
  QStringList shown;
  for (int i = 0; i < searchBox_->count(); ++i) shown << searchBox_->itemText(i);
  // The list is rebuilt only when it differs from the history, so that other model changes leave
  // the box alone.
  if (shown != texts) {
    // Clearing and refilling an editable box also changes its edit field; what the user has typed
    // is saved here and put back afterwards.
    const QString edit = searchBox_->currentText();
    searchBox_->clear();
    searchBox_->addItems(texts);
    searchBox_->setEditText(edit);
  }
  // New captions can change the width the buttons want, so the surrounding layout is told to
  // measure again.
  updateGeometry();
}

int CBandToolBarCtrl::ItemsWidth() const {
  int width = 0;
  // The size hint is limited by the minimum and maximum widths. A fixed width therefore wins over
  // the hint: the search box counts as 250 and a separator as 8.
  for (QWidget* w : items_) width += std::clamp(w->sizeHint().width(), w->minimumWidth(), w->maximumWidth());
  return width;
}

// Takes both the main Enter key and the one on the keypad and runs the same command as the search
// button. False leaves the key to the caller.
bool CBandToolBarCtrl::SearchBoxKey(int qtKey) {
  if (qtKey != Qt::Key_Return && qtKey != Qt::Key_Enter) return false;
  model_.OnCommand(Local(kBtnSearch));
  return true;
}
