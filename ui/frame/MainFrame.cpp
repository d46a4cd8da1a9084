/*
 * Builds the main window and keeps it in step with the document, the settings and the language. A
 * command id has one QAction, shared by menus and toolbars, that leads to RunCommand; handlers and
 * list flags decide whether it is enabled. Other threads reach the window through a sink that
 * posts events, while a one-second timer polls speed, scheduler and downloads for the tray, the
 * panes and the drop window. Actions must exist before menus, bars and docks, and bars and docks
 * before the saved layout is restored.
 */
#include "ui/frame/MainFrame.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include "app/FrameRules.h"
#include "app/LanguageManager.h"
#include "app/ZelvoDoc.h"
#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
#include "foundation/StringTable.h"
#include "platform/DesktopHooks.h"
#include "platform/Diag.h"
#include "platform/HandOffChannel.h"
#include "platform/MessagePost.h"
#include "platform/Registry.h"
#include "translations/Menus.h"
#include "translations/StringIds.h"
#include "ui/frame/FrameInternal.h"
#include "ui/frame/Icons.h"
#include "ui/frame/PostedMessage.h"
#include "ui/frame/Themes.h"
#include "ui/panes/BandwidthView.h"
#include "ui/panes/DropWindow.h"
#include "ui/panes/PreviewPane.h"
#include "ui/panes/PropertiesPane.h"
#include "ui/panes/SearchBox.h"
#include "ui/panes/rules/SpeedMeter.h"

namespace zvui {

using namespace frame_internal;

CPostedMessage::~CPostedMessage() = default;

// The order of the steps matters. The speed meter must exist before BuildDocks hands it to the
// graph, and the actions before anything that looks them up. The document and the language manager
// may both be null; the window then comes up with empty panes and the built-in texts.
CMainFrame::CMainFrame(Options options, QWidget* parent) : QMainWindow(parent), opt_(std::move(options)) {
  setObjectName(QStringLiteral("MainFrame"));
  setWindowTitle(QString::fromUtf8(platform::kHandOffWindowName));
  setWindowIcon(AppIcon());
  setAcceptDrops(true);
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
  resize(1120, 680);

  textBelowIcons_ = ReadNumber("ShowTextBelowIcons", 1) != 0;
  // This setting lives in a sub-key, unlike the one above. Without the key largeIcons_ keeps its
  // initial value.
  if (auto* key = ProfileKey("ZelvoProfile")) {
    uint32_t large = 1;
    ::ReadNumber(*key, "LargeIcons", large, 1);
    largeIcons_ = large != 0;
  }

  speed_ = std::make_unique<CSpeedMeter>(opt_.doc != nullptr ? &opt_.doc->Store() : nullptr);
  BuildActions();
  BuildStatusBar();
  BuildMenuBar();
  BuildToolBars();
  BuildDocks();
  theme_ = EffectiveThemeID(ReadNumber("ThemeID", kDefaultThemeID));
  ApplyTheme(theme_);
  // restoreState finds docks and toolbars by object name, so all of them must have been added by
  // now.
  RestoreLayout();
  BuildTray();
  BuildDropWindow();

  timer1_ = new QTimer(this);
  timer1_->setInterval(1000);
  connect(timer1_, &QTimer::timeout, this, &CMainFrame::OnTimer1);
  timer1_->start();
  animation_ = new QTimer(this);
  // The animation timer is only set up here; OnTimer1 starts and stops it.
  animation_->setInterval(100);
  connect(animation_, &QTimer::timeout, this, [this] {
    // Runs 1, 2, 3, 1 and so on. Frame 0 is never reached here, because it stands for the still
    // icon.
    animationFrame_ = animationFrame_ % 3 + 1;
    if (tray_ != nullptr) tray_->setIcon(TrayIcon(animationFrame_));
  });

  // Services post from their own threads; the sink only queues.
  QPointer<CMainFrame> self(this);
  // postEvent may be called from any thread and takes ownership of the message, which then arrives
  // in the window's own event loop. Handling it directly here would touch widgets from a service's
  // thread.
  platform::SetUiPostSink([self](uint32_t msg, uintptr_t w, intptr_t l) {
    QCoreApplication::postEvent(self.data(), new CPostedMessage(msg, w, l));
  });
  if (opt_.handOffServer) StartHandOffServer();
  UpdateCommandStates();
  // Called once by hand so that the status panes and the tooltip have their texts at once, not
  // after the first second.
  OnTimer1();
}

CMainFrame::~CMainFrame() {
  // The sink goes first, so that no new message is posted to a window that is being taken down.
  // The drop window has no parent to delete it, and it is dropped while the frame's other members
  // still exist.
  platform::SetUiPostSink({});
  if (server_) server_->Stop();
  drop_.reset();
}

QString CMainFrame::Text(uint32_t id) const {
  // The chosen language is asked first; a string it does not have falls back to the built-in
  // table, so a partial translation still gives complete menus.
  if (opt_.languages != nullptr) {
    if (auto s = opt_.languages->LoadString(id)) return QString::fromStdString(*s);
  }
  return QString::fromStdString(ZvString(id));
}

uint32_t CMainFrame::ReadNumber(const char* name, uint32_t def) {
  auto* key = ProfileKey("");
  if (key == nullptr) return def;
  // Preset to the default as well, so the caller gets a defined value whatever the read finds.
  uint32_t v = def;
  ::ReadNumber(*key, name, v, def);
  return v;
}

void CMainFrame::WriteNumber(const char* name, uint32_t value) {
  // Without a settings key the value is dropped silently, and the running window keeps what it has
  // in memory.
  if (auto* key = ProfileKey("")) ::WriteNumber(*key, name, value);
}

// "" is the settings key itself; other sections are sub-keys of the program's profile.
platform::RegKey* CMainFrame::ProfileKey(const std::string& section) {
  // A key is opened on first use and kept. A failed open is kept too, as null, so later calls
  // return null without trying again; callers have to test the result.
  auto it = profileKeys_.find(section);
  if (it != profileKeys_.end()) return it->second.get();
  std::unique_ptr<platform::RegKey> key;
  if (section.empty()) {
    key = OpenSettingsKey(true);
  } else {
    key = platform::RegKey::Open(platform::RegRoot::CurrentUser, std::string(kProfileRoot) + "\\" + section, true);
  }
  // Taken before the move, which leaves key empty. The map stays the owner, so callers must not
  // delete what they get.
  platform::RegKey* raw = key.get();
  profileKeys_[section] = std::move(key);
  return raw;
}

// ---- command bars -------------------------------------------------------------

void CMainFrame::SetActionTexts(QAction* a, uint32_t id) {
  // One string holds both the caption and the status bar prompt, so a translation changes the two
  // together. Retranslate comes through here again for each action.
  QString text = Text(id);
  QString caption = CaptionOf(text);
  a->setText(caption);
  a->setIconText(caption);
  a->setToolTip(caption);
  a->setStatusTip(PromptOf(text));
}

void CMainFrame::BuildActions() {
  auto add = [this](uint32_t id) {
    // An id found in several menus or bars gets a single action. Enabling, checking or renaming it
    // therefore shows in all those places at once.
    if (actions_.count(id) != 0) return;
    auto* a = new QAction(this);
    a->setObjectName(QString::number(id));
    a->setIcon(CommandIcon(id));
    SetActionTexts(a, id);
    connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
    actions_[id] = a;
  };
  for (uint32_t menu : {zv::menus::kMainMenu, zv::menus::kTrayMenu}) {
    for (const auto& item : zv::menus::MenuItems(menu)) {
      if (item.kind == zv::menus::Kind::Command) add(item.id);
    }
  }
  for (uint32_t bar : {zv::menus::kMainToolbar, zv::menus::kSearchToolbar}) {
    for (const auto& item : zv::menus::ToolbarItems(bar)) {
      if (item.kind == zv::menus::Kind::Command) add(item.id);
    }
  }
  // Asked for by name, whether or not the tables list them; add ignores an id it already has.
  for (uint32_t id : {ID_TB_START, ID_TB_STOP}) add(id);

  // These ids must have come in through a table above: for a missing one the lookup would create a
  // null entry and the call would go through it.
  for (uint32_t id : {ID_VIEW_GRAPH, ID_VIEW_PROPERTIES, ID_VIEW_PREVIEW, ID_VIEW_DROP_WINDOW,
                      ID_VIEW_TEXT_BELOW_ICONS, ID_VIEW_LARGE_ICONS}) {
    actions_[id]->setCheckable(true);
  }
  actions_[ID_VIEW_TEXT_BELOW_ICONS]->setChecked(textBelowIcons_);
  actions_[ID_VIEW_LARGE_ICONS]->setChecked(largeIcons_);
  themeGroup_ = new QActionGroup(this);
  // The theme ids must stay consecutive, since this loop and the one in UpdateCommandStates walk
  // them as a range. The group is exclusive, so one theme is checked at a time.
  for (uint32_t id = ID_THEME_CLASSIC; id <= ID_THEME_CAPTIONS; ++id) {
    actions_[id]->setCheckable(true);
    themeGroup_->addAction(actions_[id]);
  }
  actions_[ID_APP_EXIT]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  actions_[ID_FILE_NEW]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  actions_[ID_DELETE]->setShortcut(QKeySequence::Delete);
  actions_[ID_SELECT_ALL]->setShortcut(QKeySequence::SelectAll);
}

// A menu resource as a QMenu: its first popup, items and nested popups.
QMenu* CMainFrame::BuildMenu(uint32_t menuId, QWidget* parent) {
  // The items form a flat list in which End closes the latest popup, and the stack holds the
  // popups still open. For popup A, command x, popup B, command y, End, End the result is A with x
  // and a submenu B with y. The outer menu belongs to the parent passed in, nested ones to the
  // menu around them. A list without a popup gives null.
  auto items = zv::menus::MenuItems(menuId);
  QMenu* top = nullptr;
  std::vector<QMenu*> stack;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    switch (item.kind) {
      case zv::menus::Kind::Popup: {
        QMenu* m = stack.empty() ? new QMenu(Text(item.id), parent) : stack.back()->addMenu(Text(item.id));
        m->setObjectName(QString::number(item.id));
        if (top == nullptr) top = m;
        // The first item tells which popups are filled when they open.
        if (i + 1 < items.size() && items[i + 1].kind == zv::menus::Kind::Command) {
          // A popup's first command serves as a marker. The marker item is added below like any
          // other and stays until the popup first opens, when the fill function clears it away.
          uint32_t first = items[i + 1].id;
          if (first == ID_LANGUAGE_PLACEHOLDER) {
            connect(m, &QMenu::aboutToShow, this, [this, m] { FillLanguageMenu(m); });
          } else if (first == ID_MOVE_TO_NO_CATEGORY) {
            connect(m, &QMenu::aboutToShow, this, [this, m] { FillMoveToMenu(m); });
          }
        }
        stack.push_back(m);
        break;
      }
      case zv::menus::Kind::End:
        if (!stack.empty()) stack.pop_back();
        // Closing the outermost popup ends the walk, so further top-level popups in the same
        // resource are not built. The menu bar needs them all, which is why it has its own loop.
        if (stack.empty()) return top;
        break;
      case zv::menus::Kind::Separator:
        if (!stack.empty()) stack.back()->addSeparator();
        break;
      case zv::menus::Kind::Command:
        if (!stack.empty()) {
          // find is used instead of the index operator so that an id without an action is skipped
          // and leaves no null entry in the map.
          auto it = actions_.find(item.id);
          if (it != actions_.end()) stack.back()->addAction(it->second);
        }
        break;
    }
  }
  return top;
}

void CMainFrame::BuildMenuBar() {
  QMenuBar* bar = menuBar();
  // Retranslate calls this again, so the bar is emptied first. The command actions belong to the
  // frame and survive that.
  bar->clear();
  bar->setObjectName(QString::number(zv::menus::kMainMenu));
  bar->setAccessibleName(Text(IDS_MENUBAR));
  const auto& items = zv::menus::kMainMenuItems;
  const size_t n = std::size(items);
  // Each top-level popup of resource 128 becomes one menu of the bar.
  std::vector<QMenu*> stack;
  for (size_t i = 0; i < n; ++i) {
    const auto& item = items[i];
    if (item.kind == zv::menus::Kind::Popup) {
      QMenu* m = stack.empty() ? bar->addMenu(Text(item.id)) : stack.back()->addMenu(Text(item.id));
      m->setObjectName(QString::number(item.id));
      if (i + 1 < n && items[i + 1].kind == zv::menus::Kind::Command) {
        uint32_t first = items[i + 1].id;
        if (first == ID_LANGUAGE_PLACEHOLDER) {
          connect(m, &QMenu::aboutToShow, this, [this, m] { FillLanguageMenu(m); });
          // Filled now as well as on opening, so the menu has its entries from the start. The
          // later fills pick up what has changed since.
          FillLanguageMenu(m);
          stack.push_back(m);
          // The placeholder is replaced by the languages found.
          ++i;
          continue;
        }
        if (first == ID_MOVE_TO_NO_CATEGORY) {
          connect(m, &QMenu::aboutToShow, this, [this, m] { FillMoveToMenu(m); });
          FillMoveToMenu(m);
          stack.push_back(m);
          // Steps over the placeholder; the loop's own increment then moves on to the item behind
          // it. The continue keeps the popup from being pushed a second time below.
          ++i;
          continue;
        }
      }
      stack.push_back(m);
    } else if (item.kind == zv::menus::Kind::End) {
      if (!stack.empty()) stack.pop_back();
    } else if (item.kind == zv::menus::Kind::Separator) {
      if (!stack.empty()) stack.back()->addSeparator();
    } else if (!stack.empty()) {
      auto it = actions_.find(item.id);
      if (it != actions_.end()) stack.back()->addAction(it->second);
    }
  }
}

void CMainFrame::FillLanguageMenu(QMenu* menu) {
  // Clearing deletes the entries this function made earlier, because they belong to the menu.
  // Shared command actions belong to the frame and are merely taken out.
  menu->clear();
  if (opt_.languages == nullptr) return;
  uint16_t current = opt_.languages->CurrentLanguage();
  for (uint32_t cmd : opt_.languages->MenuCommands()) {
    QAction* a = menu->addAction(QString::fromStdString(opt_.languages->MenuCaption(cmd)));
    a->setObjectName(QString::number(cmd));
    a->setCheckable(true);
    // The check mark is worked out anew on each fill. These actions are not in actions_, so
    // UpdateCommandStates does not reach them.
    a->setChecked(CLanguageManger::LangIdOf(cmd) == current);
    connect(a, &QAction::triggered, this, [this, cmd] { RunCommand(cmd); });
  }
}

void CMainFrame::FillMoveToMenu(QMenu* menu) {
  menu->clear();
  if (opt_.doc == nullptr) {
    menu->setEnabled(false);
    return;
  }
  // The flag is read once per fill; the entries do not follow a later change until the menu is
  // filled again. A flag that was never set reads as false.
  bool enabled = listEnabled_[ID_MOVE_TO_NO_CATEGORY];
  CDownloadListStore& store = opt_.doc->Store();
  // Categories nested as in the tree; a parent loop in the file is cut off by depth.
  std::function<void(QMenu*, uint32_t, int)> fill = [&](QMenu* into, uint32_t parent, int depth) {
    // The top level is depth 0, so at most 33 levels are shown.
    if (depth > 32) return;
    for (const CategoryRecord& c : store.GetSubCategories(parent)) {
      // A category that names itself as its parent would otherwise list itself inside itself.
      if (c.CATEGORYID == parent) continue;
      // The category id is carried in the command id: category 7 becomes kMoveToFirst + 7. Ids
      // past kMoveToLast would run into other commands, so such a category is left out together
      // with its subcategories.
      uint32_t cmd = kMoveToFirst + c.CATEGORYID;
      if (cmd > kMoveToLast) continue;
      QString name = QString::fromStdString(c.Name);
      auto subs = store.GetSubCategories(c.CATEGORYID);
      QAction* a = into->addAction(GlyphIcon("folder", QColor(0xe0, 0xa0, 0x30)), name);
      a->setObjectName(QString::number(cmd));
      a->setEnabled(enabled);
      connect(a, &QAction::triggered, this, [this, cmd] { RunCommand(cmd); });
      if (!subs.empty()) {
        // A category with children appears twice under the same name: the entry moves downloads
        // into it, the submenu leads to its children. One item could not do both, since clicking
        // an item that has a submenu just opens it.
        QMenu* sub = into->addMenu(name);
        fill(sub, c.CATEGORYID, depth + 1);
      }
    }
  };
  fill(menu, kCategoryRoot, 0);
  menu->setEnabled(!menu->isEmpty());
}

void CMainFrame::BuildToolBars() {
  const QSize iconSize = largeIcons_ ? QSize(32, 32) : QSize(24, 24);
  auto make = [&](uint32_t id, uint32_t titleId) {
    auto* bar = new QToolBar(Text(titleId), this);
    // The name is the key under which saveState stores the bar; a changed name would lose the
    // user's saved position for it.
    bar->setObjectName(QStringLiteral("ToolBar%1").arg(id));
    bar->setIconSize(iconSize);
    bar->setToolButtonStyle(textBelowIcons_ ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    bar->setMovable(true);
    addToolBar(Qt::TopToolBarArea, bar);
    toolbars_[id] = bar;
    return bar;
  };
  QToolBar* main = make(zv::menus::kMainToolbar, IDS_TOOLBAR_STANDARD);
  for (const auto& item : zv::menus::ToolbarItems(zv::menus::kMainToolbar)) {
    if (item.kind == zv::menus::Kind::Separator) {
      main->addSeparator();
    } else {
      // Every item here that is not a separator needs an action from BuildActions, which reads the
      // same table.
      main->addAction(actions_[item.id]);
    }
  }
  // The search bar and its box start on a row of their own: beside the main
  // toolbar the box would be pushed into the overflow of a usual window.
  addToolBarBreak(Qt::TopToolBarArea);
  QToolBar* search = make(zv::menus::kSearchToolbar, IDS_TOOLBAR_WEB_SEARCH);
  BuildSearchBox(search);
  QToolBar* lang = make(zv::menus::kLanguageToolbar, IDS_TOOLBAR_LANGUAGES);
  // Fixed size: SetLargeIcons leaves this bar out for the same reason.
  lang->setIconSize(QSize(20, 20));
  FillLanguageToolBar();
}

// The language toolbar: one button naming the current language, whose menu
// holds one item per language module found.
void CMainFrame::FillLanguageToolBar() {
  QToolBar* bar = toolbars_[zv::menus::kLanguageToolbar];
  bar->clear();
  // The menu is made once and refilled afterwards. It belongs to the frame, because a tool button
  // does not take ownership of its menu and the button is made anew on each call.
  if (languageMenu_ == nullptr) {
    languageMenu_ = new QMenu(this);
    languageMenu_->setObjectName(QStringLiteral("LanguageToolBarMenu"));
  }
  FillLanguageMenu(languageMenu_);
  if (opt_.languages == nullptr) return;
  auto* button = new QToolButton(bar);
  button->setObjectName(QStringLiteral("LanguageButton"));
  button->setPopupMode(QToolButton::InstantPopup);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The colour is painted into the glyph, so it is the palette's text colour at the time of this
  // call.
  button->setIcon(GlyphIcon("globe", palette().color(QPalette::ButtonText)));
  button->setText(QString::fromStdString(opt_.languages->LanguageName(opt_.languages->CurrentLanguage())));
  button->setToolTip(Text(IDS_TOOLBAR_LANGUAGES));
  button->setMenu(languageMenu_);
  bar->addWidget(button);
}

void CMainFrame::SetLargeIcons(bool large) {
  largeIcons_ = large;
  for (auto& [id, bar] : toolbars_) {
    if (id != zv::menus::kLanguageToolbar) bar->setIconSize(large ? QSize(32, 32) : QSize(24, 24));
  }
  actions_[ID_VIEW_LARGE_ICONS]->setChecked(large);
  if (auto* key = ProfileKey("ZelvoProfile")) ::WriteNumber(*key, "LargeIcons", large ? 1 : 0);
}

void CMainFrame::SetTextBelowIcons(bool below) {
  textBelowIcons_ = below;
  // The search bar keeps the text beside its icons, as BuildSearchBox set it, and the language
  // button has a style of its own.
  toolbars_[zv::menus::kMainToolbar]->setToolButtonStyle(below ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
  actions_[ID_VIEW_TEXT_BELOW_ICONS]->setChecked(below);
}

void CMainFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("59393"));
  auto label = [&](const char* name, bool permanent) {
    auto* l = new QLabel(bar);
    l->setObjectName(QString::fromLatin1(name));
    l->setContentsMargins(6, 0, 6, 0);
    if (permanent) {
      // Permanent labels sit at the right and stay visible while a status tip is shown. The
      // ordinary ones give way to it, which suits the ready and hint texts but not the scheduler
      // times.
      bar->addPermanentWidget(l);
    } else {
      bar->addWidget(l, 1);
    }
    return l;
  };
  paneReady_ = label("StatusPane3", false);
  paneHint_ = label("StatusPane4", false);
  paneStart_ = label("SchedulerStart", true);
  paneStop_ = label("SchedulerStop", true);
  paneNow_ = label("SchedulerNow", true);
  paneReady_->setText(Text(IDS_STATUS_PANE_READY));
  paneHint_->setText(Text(IDS_STATUS_PANE_HINT));
  paneHint_->setEnabled(false);
}

void CMainFrame::BuildDocks() {
  struct PaneDef {
    uint32_t id;
    uint32_t title;
    Qt::DockWidgetArea area;
    QSize size;
  };
  const PaneDef defs[] = {
      {kPaneProperties, IDS_PANE_PROPERTIES, Qt::BottomDockWidgetArea, {600, 160}},
      {kPaneCategories, IDS_PANE_DOWNLOADS, Qt::LeftDockWidgetArea, {200, 400}},
      {kPanePreview, IDS_PANE_PREVIEW, Qt::LeftDockWidgetArea, {100, 200}},
      {kPaneGraph, IDS_PANE_GRAPH, Qt::BottomDockWidgetArea, {800, 100}},
  };
  for (const auto& d : defs) {
    auto* dock = new QDockWidget(Text(d.title), this);
    // As with the toolbars, this name ties the dock to its entry in the saved layout.
    dock->setObjectName(QString::number(d.id));
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    QWidget* content = nullptr;
    if (d.id == kPaneGraph) {
      content = graph_ = new CBandwidthView(speed_.get(), dock);
    } else if (d.id == kPaneProperties && opt_.doc != nullptr) {
      content = properties_ =
          new CPropertiesDialog(opt_.doc->Store(), opt_.doc->DownloadService(), opt_.doc->Settings(), dock);
    } else if (d.id == kPanePreview && opt_.doc != nullptr) {
      content = preview_ = new CMyPreviewView(opt_.doc->Store(), dock);
    } else {
      // Stands in for the category tree, which arrives later through SetCategoryWidget, and for
      // the panes that need a document when there is none.
      content = new QWidget(dock);
    }
    content->resize(d.size);
    dock->setWidget(content);
    addDockWidget(d.area, dock);
    panes_[d.id] = dock;
  }
  // The preview sits below the category tree.
  splitDockWidget(panes_[kPaneCategories], panes_[kPanePreview], Qt::Vertical);
  resizeDocks({panes_[kPaneCategories]}, {220}, Qt::Horizontal);
  resizeDocks({panes_[kPaneCategories], panes_[kPanePreview]}, {400, 200}, Qt::Vertical);
  resizeDocks({panes_[kPaneProperties], panes_[kPaneGraph]}, {600, 400}, Qt::Horizontal);
  resizeDocks({panes_[kPaneProperties], panes_[kPaneGraph]}, {180, 180}, Qt::Vertical);
  // Commands 32773 to 32775 show and hide their pane in turn, checked while
  // it is meant to be visible.
  for (uint32_t id : {kPaneGraph, kPaneProperties, kPanePreview}) {
    // The dock's own toggle action is the one source of truth, and the three pane ids double as
    // ids of the menu commands. Triggering the command triggers the toggle, and the toggled signal
    // sets the check mark. Closing the pane by its title bar takes the same signal, so the menu
    // stays right then too.
    QAction* toggle = panes_[id]->toggleViewAction();
    QAction* command = actions_[id];
    command->setChecked(toggle->isChecked());
    connect(toggle, &QAction::toggled, command, &QAction::setChecked);
    SetCommandHandler(id, [toggle] { toggle->trigger(); });
  }
}

void CMainFrame::ShowPanes() {
  for (uint32_t id : {kPaneProperties, kPaneGraph, kPanePreview}) panes_[id]->show();
}

// ---- web search box ---------------------------------------------------------------

void CMainFrame::BuildSearchBox(QToolBar* bar) {
  searchBox_ = new CComboBoxSearch(bar);
  for (const auto& item : zv::menus::ToolbarItems(zv::menus::kSearchToolbar)) {
    if (item.kind != zv::menus::Kind::Command) continue;
    // The table marks the place of the box with a command id; the widget goes there instead of a
    // button.
    if (item.id == ID_SEARCH_BOX) {
      bar->addWidget(searchBox_);
    } else {
      bar->addAction(actions_[item.id]);
    }
  }
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  searchKinds_ = new QActionGroup(this);
  // The kinds share an exclusive group, and each command is given a handler that captures its own
  // index k.
  for (uint32_t k = 0; k < search::kKinds; ++k) {
    const uint32_t command = search::KindOf(k).command;
    actions_[command]->setCheckable(true);
    searchKinds_->addAction(actions_[command]);
    SetCommandHandler(command, [this, k] { SetSearchKind(k); });
  }
  SetCommandHandler(ID_SEARCH_HOME, [] { platform::Desktop().open(search::HomeAddress()); });
  SetCommandHandler(ID_SEARCH, [this] { searchBox_->Search(); });
  SetCommandHandler(ID_SEARCH_PICTURES, [this] { searchBox_->Search(1); });
  SetCommandHandler(ID_SEARCH_VIDEO, [this] { searchBox_->Search(2); });
  SetCommandHandler(ID_SEARCH_CLEAR_HISTORY, [this] { searchBox_->ClearHistory(); });
  // Comes last, as it needs the box, the checkable kind commands and the search action.
  SetSearchKind(0);
}

void CMainFrame::SetSearchKind(uint32_t kind) {
  searchBox_->SetKind(kind);
  // The kind is read back from the box instead of taken from the argument, so the check mark and
  // the caption show what the box really uses.
  const search::Kind& k = search::KindOf(searchBox_->Kind());
  actions_[k.command]->setChecked(true);
  // The search button's caption names the kind.
  QAction* button = actions_[ID_SEARCH];
  // This overwrites the caption that SetActionTexts gave the button, so SetSearchKind has to run
  // again after the actions have been retranslated.
  button->setText(Text(k.caption));
  button->setIconText(Text(k.caption));
}

// ---- drop window ------------------------------------------------------------------

void CMainFrame::BuildDropWindow() {
  // A top-level window without a parent, so it can stay on screen while the main window is hidden;
  // drop_ owns it.
  drop_ = std::make_unique<CDropWindow>();
  dropMenu_ = BuildMenu(zv::menus::kDropWindowMenu, this);
  if (dropMenu_ != nullptr && !dropMenu_->actions().isEmpty()) dropMenu_->setDefaultAction(dropMenu_->actions().first());
  drop_->SetMenu(dropMenu_);
  std::vector<uint8_t> location;
  // With no stored position the vector stays empty, and Place is called all the same.
  if (auto* key = ProfileKey("")) ReadBlob(*key, "FWLocation", location);
  drop_->Place(location);
  // A click opens what the completion popup's click opens; a drag never does.
  connect(drop_.get(), &CDropWindow::clicked, this,
          [this] { QCoreApplication::postEvent(this, new CPostedMessage(kMsgPopupClicked, 0, 0)); });
  connect(drop_.get(), &CDropWindow::dropped, this, [this](const QString& text) { TakeDroppedText(text.toStdString()); });
  actions_[ID_VIEW_DROP_WINDOW]->setChecked(ReadNumber("DropWindow", 1) != 0);
  SetCommandHandler(ID_VIEW_DROP_WINDOW, [this] { ToggleDropWindow(); });
  if (actions_[ID_VIEW_DROP_WINDOW]->isChecked()) drop_->show();
}

void CMainFrame::ToggleDropWindow() {
  // Goes by the window itself, not by the check mark: a checkable action has already flipped its
  // mark when its command runs. Setting the mark below brings both together, also when the call
  // came from elsewhere.
  const bool show = !drop_->isVisible();
  drop_->setVisible(show);
  actions_[ID_VIEW_DROP_WINDOW]->setChecked(show);
  WriteNumber("DropWindow", show ? 1 : 0);
}

void CMainFrame::SetClientWidget(QWidget* list) {
  // The frame takes ownership of the widget.
  setCentralWidget(list);
}

void CMainFrame::SetCategoryWidget(QWidget* tree) {
  panes_[kPaneCategories]->setWidget(tree);
}

QAction* CMainFrame::Action(uint32_t id) const {
  // Looked up with find, since UpdateCommandStates goes through every entry of the map and a null
  // one would break it.
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QDockWidget* CMainFrame::Pane(uint32_t id) const {
  auto it = panes_.find(id);
  return it == panes_.end() ? nullptr : it->second;
}

QToolBar* CMainFrame::ToolBar(uint32_t id) const {
  auto it = toolbars_.find(id);
  return it == toolbars_.end() ? nullptr : it->second;
}

void CMainFrame::SetCommandEnabled(uint32_t id, bool enabled) {
  // The flag is stored, not applied directly, because the action may stay disabled for want of a
  // handler.
  listEnabled_[id] = enabled;
  UpdateCommandStates();
}

void CMainFrame::SetCommandHandler(uint32_t id, std::function<void()> fn) {
  // An empty function removes the handler. The states are worked out again either way, because
  // having a handler can be what makes a command available.
  if (fn) {
    commandHandlers_[id] = std::move(fn);
  } else {
    commandHandlers_.erase(id);
  }
  UpdateCommandStates();
}

void CMainFrame::UpdateCommandStates() {
  for (auto& [id, a] : actions_) {
    uint32_t flag = FlagOf(id);
    // A command needs to be available in itself or to have a handler; a list command needs its
    // flag as well. With a handler but a false flag it stays disabled, and a flag never set counts
    // as false.
    bool on = app::IsCommandAvailable(id) || commandHandlers_.count(id) > 0;
    if (on && IsListCommand(flag)) on = listEnabled_[flag];
    a->setEnabled(on);
  }
  // Done on each call because a click on a theme item changes its mark by itself, while theme_ is
  // what is really applied.
  for (uint32_t id = ID_THEME_CLASSIC; id <= ID_THEME_CAPTIONS; ++id) actions_[id]->setChecked(id == theme_);
}

// ---- layout and placement ---------------------------------------------------------

void CMainFrame::RestoreLayout() {
  auto* key = ProfileKey(kLayoutSection);
  if (key == nullptr) return;
  std::vector<uint8_t> def, cur;
  ReadBlob(*key, "DefaultLayout", def);
  // On the first run the layout just built is stored as the default, and it is not overwritten
  // later. def itself stays empty then, so nothing is restored below, which is right because the
  // window already looks like that.
  if (def.empty()) {
    QByteArray state = saveState();
    WriteBlob(*key, "DefaultLayout", std::vector<uint8_t>(state.begin(), state.end()));
  }
  ReadBlob(*key, "CurrentLayout", cur);
  // The layout saved last wins; the default is used when there is none.
  const std::vector<uint8_t>& use = cur.empty() ? def : cur;
  if (!use.empty()) restoreState(QByteArray(reinterpret_cast<const char*>(use.data()), static_cast<int>(use.size())));
}

void CMainFrame::SaveLayout() {
  if (auto* key = ProfileKey(kLayoutSection)) {
    QByteArray state = saveState();
    WriteBlob(*key, "CurrentLayout", std::vector<uint8_t>(state.begin(), state.end()));
  }
  // saveState covers docks and toolbars but not the window's size and position, so the geometry is
  // stored apart and read back in showEvent.
  if (auto* key = ProfileKey("MainFrame")) {
    QByteArray geo = saveGeometry();
    WriteBlob(*key, "WP", std::vector<uint8_t>(geo.begin(), geo.end()));
  }
}

void CMainFrame::showEvent(QShowEvent* e) {
  // Show events come again whenever the window returns from being hidden. Restoring once keeps it
  // from jumping back to the stored place after the user has moved it.
  if (!placementRestored_) {
    placementRestored_ = true;
    if (auto* key = ProfileKey("MainFrame")) {
      std::vector<uint8_t> wp;
      ReadBlob(*key, "WP", wp);
      if (!wp.empty()) restoreGeometry(QByteArray(reinterpret_cast<const char*>(wp.data()), static_cast<int>(wp.size())));
    }
  }
  QMainWindow::showEvent(e);
}

// ---- tray -------------------------------------------------------------------------

bool CMainFrame::TrayAvailable() const {
  auto& hooks = platform::Desktop();
  // A hook that is set decides in place of Qt's own answer.
  if (hooks.trayAvailable) return hooks.trayAvailable();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void CMainFrame::BuildTray() {
  // Built even when there is no tray, since ShowTrayMenu can open it by itself. The tray icon does
  // not take ownership; the menu is a child of the frame.
  trayMenu_ = BuildMenu(zv::menus::kTrayMenu, this);
  if (trayMenu_ != nullptr && !trayMenu_->actions().isEmpty()) trayMenu_->setDefaultAction(trayMenu_->actions().first());
  if (!TrayAvailable()) return;  // runs without a tray; close and minimize act as usual
  tray_ = new QSystemTrayIcon(TrayIcon(0), this);
  tray_->setToolTip(QString::fromUtf8(platform::kHandOffWindowName));
  tray_->setContextMenu(trayMenu_);
  connect(tray_, &QSystemTrayIcon::activated, this, &CMainFrame::OnTrayActivated);
  tray_->show();
}

void CMainFrame::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      ++trayClicks_;  // timer 1 tells a single click from the first half of a double click
      break;
    case QSystemTrayIcon::DoubleClick:
      // Where a double click also reports a first Trigger the count is 1 + 2 = 3, otherwise 2.
      // Neither is 1, so the timer does not open the menu on top of the window.
      trayClicks_ += 2;
      RunCommand(ID_TRAY_SHOW);
      break;
    case QSystemTrayIcon::Context:
      // The system opens the context menu itself, so a pending single click is forgotten.
      trayClicks_ = 0;
      break;
    default:
      break;
  }
}

void CMainFrame::ShowTrayMenu() {
  trayClicks_ = 0;
  if (trayMenu_ != nullptr) trayMenu_->popup(QCursor::pos());
}

// ---- timer 1 ----------------------------------------------------------------------

uint64_t CMainFrame::CurrentSpeed() { return speed_->Total(); }

bool CMainFrame::ActiveDownloads() {
  // The service is asked only after the document has started.
  return opt_.doc != nullptr && opt_.doc->IsStarted() && opt_.doc->DownloadService().HasActiveJobs() != 0;
}

void CMainFrame::OnTimer1() {
  const uint64_t speed = CurrentSpeed();
  QString tip = QString::fromStdString(app::TrayTooltip(Text(IDS_TRAY_TITLE).toStdString(),
                                                        Text(IDS_TRAY_IDLE).toStdString(), speed));
  // Compared first, so an unchanged text does not cause a tray update every second.
  if (tray_ != nullptr && tray_->toolTip() != tip) tray_->setToolTip(tip);
  if (graph_ != nullptr) {
    if (opt_.doc != nullptr) {
      // The options dialog may have changed them.
      const ColourSettings c = opt_.doc->Settings().GetColours();
      const uint32_t now[4] = {c.B1Colour, c.B2Colour, c.B3Colour, c.B4Colour};
      // The last colours are kept in graphColours_, so the graph reads them again only when one of
      // the four differs.
      if (!std::equal(now, now + 4, graphColours_)) {
        std::copy(now, now + 4, graphColours_);
        graph_->ReadColours(c);
      }
    }
    // One call is one sample, so samples are normally a second apart. The constructor and
    // Retranslate also call OnTimer1, and each of those calls adds one.
    graph_->TakeSample();
  }
  if (drop_ && drop_->isVisible()) {
    drop_->UpdateSpeed(speed, tip);
    // It stays on top also where no window manager keeps it there (a frame
    // mapped later would cover it).
    drop_->raise();
  }

  app::SchedulerState s;
  if (opt_.doc != nullptr && opt_.doc->IsStarted()) {
    SchedulerTimes t = opt_.doc->Scheduler().NextTimes();
    s.startScheduled = t.startArmed;
    s.stopScheduled = t.stopArmed;
    auto toTime = [](const SystemTime& st) {
      struct tm parts {};
      // struct tm counts years from 1900 and months from 0, so March 2031 becomes 131 and 2. With
      // tm_isdst at -1, mktime finds out itself whether summer time applies on that date.
      parts.tm_year = st.year - 1900;
      parts.tm_mon = st.month - 1;
      parts.tm_mday = st.day;
      parts.tm_hour = st.hour;
      parts.tm_min = st.minute;
      parts.tm_sec = st.second;
      parts.tm_isdst = -1;
      return mktime(&parts);
    };
    // Times are converted only when armed. Without a started document both flags keep their
    // defaults.
    if (s.startScheduled) s.startAt = toTime(t.start);
    if (s.stopScheduled) s.stopAt = toTime(t.stop);
  }
  app::SchedulerTextIds ids{Text(IDS_SCHED_NOW).toStdString(),      Text(IDS_SCHED_START_AT).toStdString(),
                            Text(IDS_SCHED_START_NONE).toStdString(), Text(IDS_SCHED_START_PAST).toStdString(),
                            Text(IDS_SCHED_STOP_AT).toStdString(),   Text(IDS_SCHED_STOP_NONE).toStdString(),
                            Text(IDS_SCHED_STOP_PAST).toStdString(), Text(IDS_FRAME_STATUS_CLOCK).toStdString()};
  app::SchedulerTexts texts = app::FormatSchedulerTexts(ids, s, time(nullptr));
  paneNow_->setText(QString::fromStdString(texts.now));
  paneStart_->setText(QString::fromStdString(texts.start));
  paneStop_->setText(QString::fromStdString(texts.stop));

  // The list shares this timer and is called after the panes have been refreshed.
  if (listHandler_) listHandler_(1026, 0, 0);

  // The animation timer runs only while something downloads, so an idle
  // window wakes once a second and no more.
  bool active = ActiveDownloads();
  if (tray_ != nullptr) {
    // Acts on a change of state only: starting a running timer again would restart its interval.
    // On stopping, the still icon is put back, or the tray would freeze on an animation frame.
    if (active && !animation_->isActive()) {
      animation_->start();
    } else if (!active && animation_->isActive()) {
      animation_->stop();
      animationFrame_ = 0;
      tray_->setIcon(TrayIcon(0));
    }
  }
  // Exactly one click in this interval means a single click. The count is cleared on every tick,
  // so clicks from different intervals are not added up.
  if (trayClicks_ == 1) ShowTrayMenu();
  trayClicks_ = 0;
}

// ---- themes and languages --------------------------------------------------------

void CMainFrame::ApplyTheme(uint32_t id) {
  theme_ = EffectiveThemeID(id);
  // The qualifier picks the free function; without it the member of the same name would be found.
  zvui::ApplyTheme(this, theme_);
  UpdateCommandStates();
}

void CMainFrame::ChooseLanguage(uint32_t commandId) {
  if (opt_.languages == nullptr) return;
  // Must be read before the switch below, or there would be no old direction to compare with.
  bool wasRtl = opt_.languages->IsRightToLeft();
  // Zero means that no language was selected; settings, locale and texts stay untouched.
  if (opt_.languages->SelectByCommand(commandId) == 0) return;
  std::string locale = CLanguageManger::LocaleName(opt_.languages->CurrentLanguage());
  if (!locale.empty()) QLocale::setDefault(QLocale(QString::fromStdString(locale)));
  bool rtl = opt_.languages->IsRightToLeft();
  // Set only when it differs, because the change applies to the whole application and makes its
  // widgets lay themselves out again.
  if (rtl != wasRtl) QApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  WriteNumber("CurLanguageID", opt_.languages->CurrentLanguage());
  Retranslate();
}

void CMainFrame::Retranslate() {
  for (auto& [id, a] : actions_) SetActionTexts(a, id);
  toolbars_[zv::menus::kMainToolbar]->setWindowTitle(Text(IDS_TOOLBAR_STANDARD));
  toolbars_[zv::menus::kSearchToolbar]->setWindowTitle(Text(IDS_TOOLBAR_WEB_SEARCH));
  toolbars_[zv::menus::kLanguageToolbar]->setWindowTitle(Text(IDS_TOOLBAR_LANGUAGES));
  // Popup titles are not in actions_, so the menus are rebuilt instead of renamed.
  BuildMenuBar();
  FillLanguageToolBar();
  QMenu* oldTray = trayMenu_;
  trayMenu_ = BuildMenu(zv::menus::kTrayMenu, this);
  if (trayMenu_ != nullptr && !trayMenu_->actions().isEmpty()) trayMenu_->setDefaultAction(trayMenu_->actions().first());
  if (tray_ != nullptr) tray_->setContextMenu(trayMenu_);
  // The new menu is in place before the old one goes, so the tray never holds a deleted menu.
  // deleteLater waits for the event loop, in case an item of the old menu started this very call.
  if (oldTray != nullptr) oldTray->deleteLater();
  paneReady_->setText(Text(IDS_STATUS_PANE_READY));
  paneHint_->setText(Text(IDS_STATUS_PANE_HINT));
  panes_[kPaneCategories]->setWindowTitle(Text(IDS_PANE_DOWNLOADS));
  panes_[kPaneProperties]->setWindowTitle(Text(IDS_PANE_PROPERTIES));
  panes_[kPanePreview]->setWindowTitle(Text(IDS_PANE_PREVIEW));
  panes_[kPaneGraph]->setWindowTitle(Text(IDS_PANE_GRAPH));
  if (graph_ != nullptr) graph_->Retranslate();
  // The properties and preview panes exist only with a document.
  if (properties_ != nullptr) properties_->Retranslate();
  if (preview_ != nullptr) preview_->Retranslate();
  searchBox_->Retranslate();
  // Puts the caption of the current kind back on the search button, which the loop over the
  // actions has just reset.
  SetSearchKind(searchBox_->Kind());
  QMenu* oldDrop = dropMenu_;
  dropMenu_ = BuildMenu(zv::menus::kDropWindowMenu, this);
  if (dropMenu_ != nullptr && !dropMenu_->actions().isEmpty()) dropMenu_->setDefaultAction(dropMenu_->actions().first());
  if (drop_) drop_->SetMenu(dropMenu_);
  if (oldDrop != nullptr) oldDrop->deleteLater();
  if (listHandler_) listHandler_(kMsgLanguageChanged, 0, 0);
  // The scheduler texts and the tooltip are composed in OnTimer1, so calling it shows them in the
  // new language at once.
  OnTimer1();
  update();
}

}  // namespace zvui
