#include "ui/frame/MainFrame.h"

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
#include "ui/frame/Icons.h"
#include "ui/frame/PostedMessage.h"
#include "ui/frame/Themes.h"

namespace zvui {

namespace {

constexpr uint32_t kMsgDropped = 1033;
constexpr uint32_t kMsgProcessRequest = 1038;
constexpr uint32_t kMsgPowerOff = 1041;
constexpr uint32_t kMsgExit = 1042;
constexpr uint32_t kMsgShredStart = 1044;
constexpr uint32_t kMsgShredEnd = 1045;

constexpr uint32_t kMoveToFirst = 30000;
constexpr uint32_t kMoveToLast = 31000;

// Commands whose enable flag the list view and the category view set.
constexpr uint32_t kListCommands[] = {ID_START, ID_STOP,   ID_DELETE,       ID_COPY_URL,   ID_STATUS_WINDOW,
                                      ID_OPEN,  ID_REDOWNLOAD, ID_REMOVE,   ID_OPEN_FOLDER, ID_CATEGORY_ADD,
                                      ID_CATEGORY_DELETE, ID_CATEGORY_PROPERTIES, ID_CATEGORY_OPEN_FOLDER,
                                      ID_PRIORITY_1, ID_PRIORITY_2, ID_PRIORITY_3, ID_PRIORITY_4,
                                      ID_PRIORITY_5, ID_PRIORITY_NONE, ID_MOVE_TO_NO_CATEGORY,
                                      ID_SELECT_ALL, ID_START_ADDED};

bool IsListCommand(uint32_t id) {
  for (uint32_t c : kListCommands) {
    if (c == id) return true;
  }
  return (id >= kMoveToFirst && id <= kMoveToLast);
}

// Toolbar twins of list commands share their flag.
uint32_t FlagOf(uint32_t id) {
  if (id == ID_TB_START) return ID_START;
  if (id == ID_TB_STOP) return ID_STOP;
  return id;
}

const char kProfileRoot[] = "Software\\Zelvo Software\\ZelvoDM\\ZelvoDM";
const char kLayoutSection[] = "Layouts";

// Layout and placement blobs, stored whole (no size cut as for settings values).
void ReadBlob(platform::RegKey& key, const char* name, std::vector<uint8_t>& out) {
  platform::RegValue v;
  out.clear();
  if (key.QueryValue(name, v) == 1 && v.type == platform::RegType::Binary) out = v.data;
}

void WriteBlob(platform::RegKey& key, const char* name, std::vector<uint8_t> bytes) {
  key.SetValue(name, platform::RegValue::FromBinary(std::move(bytes)));
}

QString CaptionOf(const QString& text) {
  int nl = text.indexOf(QLatin1Char('\n'));
  return nl < 0 ? text : text.mid(nl + 1);
}

QString PromptOf(const QString& text) {
  int nl = text.indexOf(QLatin1Char('\n'));
  return nl < 0 ? text : text.left(nl);
}

}  // namespace

CPostedMessage::~CPostedMessage() = default;

CMainFrame::CMainFrame(Options options, QWidget* parent) : QMainWindow(parent), opt_(std::move(options)) {
  setObjectName(QStringLiteral("MainFrame"));
  setWindowTitle(QString::fromUtf8(platform::kHandOffWindowName));
  setWindowIcon(AppIcon());
  setAcceptDrops(true);
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
  resize(1000, 640);

  textBelowIcons_ = ReadNumber("ShowTextBelowIcons", 1) != 0;
  if (auto* key = ProfileKey("ZelvoProfile")) {
    uint32_t large = 1;
    ::ReadNumber(*key, "LargeIcons", large, 1);
    largeIcons_ = large != 0;
  }

  BuildActions();
  BuildStatusBar();
  BuildMenuBar();
  BuildToolBars();
  BuildDocks();
  theme_ = EffectiveThemeID(ReadNumber("ThemeID", kDefaultThemeID));
  ApplyTheme(theme_);
  RestoreLayout();
  BuildTray();

  timer1_ = new QTimer(this);
  timer1_->setInterval(1000);
  connect(timer1_, &QTimer::timeout, this, &CMainFrame::OnTimer1);
  timer1_->start();
  animation_ = new QTimer(this);
  animation_->setInterval(100);
  connect(animation_, &QTimer::timeout, this, [this] {
    animationFrame_ = animationFrame_ % 3 + 1;
    if (tray_ != nullptr) tray_->setIcon(TrayIcon(animationFrame_));
  });

  // Services post from their own threads; the sink only queues.
  QPointer<CMainFrame> self(this);
  platform::SetUiPostSink([self](uint32_t msg, uintptr_t w, intptr_t l) {
    QCoreApplication::postEvent(self.data(), new CPostedMessage(msg, w, l));
  });
  if (opt_.handOffServer) StartHandOffServer();
  UpdateCommandStates();
  OnTimer1();
}

CMainFrame::~CMainFrame() {
  platform::SetUiPostSink({});
  if (server_) server_->Stop();
}

QString CMainFrame::Text(uint32_t id) const {
  if (opt_.languages != nullptr) {
    if (auto s = opt_.languages->LoadString(id)) return QString::fromStdString(*s);
  }
  return QString::fromStdString(ZvString(id));
}

uint32_t CMainFrame::ReadNumber(const char* name, uint32_t def) {
  auto* key = ProfileKey("");
  if (key == nullptr) return def;
  uint32_t v = def;
  ::ReadNumber(*key, name, v, def);
  return v;
}

void CMainFrame::WriteNumber(const char* name, uint32_t value) {
  if (auto* key = ProfileKey("")) ::WriteNumber(*key, name, value);
}

// "" is the settings key itself; other sections are sub-keys of the program's profile.
platform::RegKey* CMainFrame::ProfileKey(const std::string& section) {
  auto it = profileKeys_.find(section);
  if (it != profileKeys_.end()) return it->second.get();
  std::unique_ptr<platform::RegKey> key;
  if (section.empty()) {
    key = OpenSettingsKey(true);
  } else {
    key = platform::RegKey::Open(platform::RegRoot::CurrentUser, std::string(kProfileRoot) + "\\" + section, true);
  }
  platform::RegKey* raw = key.get();
  profileKeys_[section] = std::move(key);
  return raw;
}

// ---- command bars -------------------------------------------------------------

void CMainFrame::SetActionTexts(QAction* a, uint32_t id) {
  QString text = Text(id);
  QString caption = CaptionOf(text);
  a->setText(caption);
  a->setIconText(caption);
  a->setToolTip(caption);
  a->setStatusTip(PromptOf(text));
}

void CMainFrame::BuildActions() {
  auto add = [this](uint32_t id) {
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
  for (uint32_t id : {ID_TB_START, ID_TB_STOP}) add(id);

  for (uint32_t id : {ID_VIEW_GRAPH, ID_VIEW_PROPERTIES, ID_VIEW_PREVIEW, ID_VIEW_DROP_WINDOW,
                      ID_VIEW_TEXT_BELOW_ICONS, ID_VIEW_LARGE_ICONS}) {
    actions_[id]->setCheckable(true);
  }
  actions_[ID_VIEW_TEXT_BELOW_ICONS]->setChecked(textBelowIcons_);
  actions_[ID_VIEW_LARGE_ICONS]->setChecked(largeIcons_);
  themeGroup_ = new QActionGroup(this);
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
        if (stack.empty()) return top;
        break;
      case zv::menus::Kind::Separator:
        if (!stack.empty()) stack.back()->addSeparator();
        break;
      case zv::menus::Kind::Command:
        if (!stack.empty()) {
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
  menu->clear();
  if (opt_.languages == nullptr) return;
  uint16_t current = opt_.languages->CurrentLanguage();
  for (uint32_t cmd : opt_.languages->MenuCommands()) {
    QAction* a = menu->addAction(QString::fromStdString(opt_.languages->MenuCaption(cmd)));
    a->setObjectName(QString::number(cmd));
    a->setCheckable(true);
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
  bool enabled = listEnabled_[ID_MOVE_TO_NO_CATEGORY];
  CDownloadListStore& store = opt_.doc->Store();
  // Categories nested as in the tree; a parent loop in the file is cut off by depth.
  std::function<void(QMenu*, uint32_t, int)> fill = [&](QMenu* into, uint32_t parent, int depth) {
    if (depth > 32) return;
    for (const CategoryRecord& c : store.GetSubCategories(parent)) {
      if (c.CATEGORYID == parent) continue;
      uint32_t cmd = kMoveToFirst + c.CATEGORYID;
      if (cmd > kMoveToLast) continue;
      QString name = QString::fromStdString(c.Name);
      auto subs = store.GetSubCategories(c.CATEGORYID);
      QAction* a = into->addAction(GlyphIcon("folder", QColor(0xe0, 0xa0, 0x30)), name);
      a->setObjectName(QString::number(cmd));
      a->setEnabled(enabled);
      connect(a, &QAction::triggered, this, [this, cmd] { RunCommand(cmd); });
      if (!subs.empty()) {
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
      main->addAction(actions_[item.id]);
    }
  }
  QToolBar* search = make(zv::menus::kSearchToolbar, IDS_TOOLBAR_WEB_SEARCH);
  for (const auto& item : zv::menus::ToolbarItems(zv::menus::kSearchToolbar)) {
    if (item.kind == zv::menus::Kind::Command) search->addAction(actions_[item.id]);
  }
  // The web search box comes with its own dialog work; until then the bar is
  // kept (so saved layouts stay valid) but hidden.
  search->setVisible(false);
  search->toggleViewAction()->setEnabled(false);
  make(zv::menus::kLanguageToolbar, IDS_TOOLBAR_LANGUAGES);
  FillLanguageToolBar();
}

// The language toolbar: one button naming the current language, whose menu
// holds one item per language module found.
void CMainFrame::FillLanguageToolBar() {
  QToolBar* bar = toolbars_[zv::menus::kLanguageToolbar];
  bar->clear();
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
  button->setIcon(GlyphIcon("globe", palette().color(QPalette::ButtonText)));
  button->setText(QString::fromStdString(opt_.languages->LanguageName(opt_.languages->CurrentLanguage())));
  button->setToolTip(Text(IDS_TOOLBAR_LANGUAGES));
  button->setMenu(languageMenu_);
  bar->addWidget(button);
}

void CMainFrame::SetLargeIcons(bool large) {
  largeIcons_ = large;
  for (auto& [id, bar] : toolbars_) bar->setIconSize(large ? QSize(32, 32) : QSize(24, 24));
  actions_[ID_VIEW_LARGE_ICONS]->setChecked(large);
  if (auto* key = ProfileKey("ZelvoProfile")) ::WriteNumber(*key, "LargeIcons", large ? 1 : 0);
}

void CMainFrame::SetTextBelowIcons(bool below) {
  textBelowIcons_ = below;
  for (uint32_t id : {zv::menus::kMainToolbar, zv::menus::kSearchToolbar}) {
    toolbars_[id]->setToolButtonStyle(below ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
  }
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
    dock->setObjectName(QString::number(d.id));
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* empty = new QWidget(dock);
    empty->resize(d.size);
    dock->setWidget(empty);
    addDockWidget(d.area, dock);
    panes_[d.id] = dock;
  }
  // The preview sits below the category tree.
  splitDockWidget(panes_[kPaneCategories], panes_[kPanePreview], Qt::Vertical);
  resizeDocks({panes_[kPaneCategories]}, {220}, Qt::Horizontal);
  // Graph, properties and preview come with their own panes later: the docks
  // exist (saved layouts keep their places) but stay hidden and their commands
  // disabled until then.
  for (uint32_t id : {kPaneProperties, kPanePreview, kPaneGraph}) {
    panes_[id]->hide();
    panes_[id]->toggleViewAction()->setEnabled(false);
  }
}

void CMainFrame::SetClientWidget(QWidget* list) {
  setCentralWidget(list);
}

void CMainFrame::SetCategoryWidget(QWidget* tree) {
  panes_[kPaneCategories]->setWidget(tree);
}

QAction* CMainFrame::Action(uint32_t id) const {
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
  listEnabled_[id] = enabled;
  UpdateCommandStates();
}

void CMainFrame::SetCommandHandler(uint32_t id, std::function<void()> fn) {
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
    bool on = app::IsCommandAvailable(id) || commandHandlers_.count(id) > 0;
    if (on && IsListCommand(flag)) on = listEnabled_[flag];
    a->setEnabled(on);
  }
  for (uint32_t id = ID_THEME_CLASSIC; id <= ID_THEME_CAPTIONS; ++id) actions_[id]->setChecked(id == theme_);
}

// ---- layout and placement ---------------------------------------------------------

void CMainFrame::RestoreLayout() {
  auto* key = ProfileKey(kLayoutSection);
  if (key == nullptr) return;
  std::vector<uint8_t> def, cur;
  ReadBlob(*key, "DefaultLayout", def);
  if (def.empty()) {
    QByteArray state = saveState();
    WriteBlob(*key, "DefaultLayout", std::vector<uint8_t>(state.begin(), state.end()));
  }
  ReadBlob(*key, "CurrentLayout", cur);
  const std::vector<uint8_t>& use = cur.empty() ? def : cur;
  if (!use.empty()) restoreState(QByteArray(reinterpret_cast<const char*>(use.data()), static_cast<int>(use.size())));
  // Panes whose contents do not exist yet stay hidden whatever a layout says.
  for (uint32_t id : {kPaneProperties, kPanePreview, kPaneGraph}) panes_[id]->hide();
  toolbars_[zv::menus::kSearchToolbar]->hide();
}

void CMainFrame::SaveLayout() {
  if (auto* key = ProfileKey(kLayoutSection)) {
    QByteArray state = saveState();
    WriteBlob(*key, "CurrentLayout", std::vector<uint8_t>(state.begin(), state.end()));
  }
  if (auto* key = ProfileKey("MainFrame")) {
    QByteArray geo = saveGeometry();
    WriteBlob(*key, "WP", std::vector<uint8_t>(geo.begin(), geo.end()));
  }
}

void CMainFrame::showEvent(QShowEvent* e) {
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
  if (hooks.trayAvailable) return hooks.trayAvailable();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void CMainFrame::BuildTray() {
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
      trayClicks_ += 2;
      RunCommand(ID_TRAY_SHOW);
      break;
    case QSystemTrayIcon::Context:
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

uint64_t CMainFrame::CurrentSpeed() {
  return 0;  // the bandwidth graph, which sums the speed, comes with its pane
}

bool CMainFrame::ActiveDownloads() {
  return opt_.doc != nullptr && opt_.doc->IsStarted() && opt_.doc->DownloadService().HasActiveJobs() != 0;
}

void CMainFrame::OnTimer1() {
  QString tip = QString::fromStdString(app::TrayTooltip(Text(IDS_TRAY_TITLE).toStdString(),
                                                        Text(IDS_TRAY_IDLE).toStdString(), CurrentSpeed()));
  if (tray_ != nullptr && tray_->toolTip() != tip) tray_->setToolTip(tip);

  app::SchedulerState s;
  if (opt_.doc != nullptr && opt_.doc->IsStarted()) {
    SchedulerTimes t = opt_.doc->Scheduler().NextTimes();
    s.startScheduled = t.startArmed;
    s.stopScheduled = t.stopArmed;
    auto toTime = [](const SystemTime& st) {
      struct tm parts {};
      parts.tm_year = st.year - 1900;
      parts.tm_mon = st.month - 1;
      parts.tm_mday = st.day;
      parts.tm_hour = st.hour;
      parts.tm_min = st.minute;
      parts.tm_sec = st.second;
      parts.tm_isdst = -1;
      return mktime(&parts);
    };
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

  if (listHandler_) listHandler_(1026, 0, 0);

  // The animation timer runs only while something downloads, so an idle
  // window wakes once a second and no more.
  bool active = ActiveDownloads();
  if (tray_ != nullptr) {
    if (active && !animation_->isActive()) {
      animation_->start();
    } else if (!active && animation_->isActive()) {
      animation_->stop();
      animationFrame_ = 0;
      tray_->setIcon(TrayIcon(0));
    }
  }
  if (trayClicks_ == 1) ShowTrayMenu();
  trayClicks_ = 0;
}

// ---- themes and languages --------------------------------------------------------

void CMainFrame::ApplyTheme(uint32_t id) {
  theme_ = EffectiveThemeID(id);
  zvui::ApplyTheme(this, theme_);
  UpdateCommandStates();
}

void CMainFrame::ChooseLanguage(uint32_t commandId) {
  if (opt_.languages == nullptr) return;
  bool wasRtl = opt_.languages->IsRightToLeft();
  if (opt_.languages->SelectByCommand(commandId) == 0) return;
  std::string locale = CLanguageManger::LocaleName(opt_.languages->CurrentLanguage());
  if (!locale.empty()) QLocale::setDefault(QLocale(QString::fromStdString(locale)));
  bool rtl = opt_.languages->IsRightToLeft();
  if (rtl != wasRtl) QApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  WriteNumber("CurLanguageID", opt_.languages->CurrentLanguage());
  Retranslate();
}

void CMainFrame::Retranslate() {
  for (auto& [id, a] : actions_) SetActionTexts(a, id);
  toolbars_[zv::menus::kMainToolbar]->setWindowTitle(Text(IDS_TOOLBAR_STANDARD));
  toolbars_[zv::menus::kSearchToolbar]->setWindowTitle(Text(IDS_TOOLBAR_WEB_SEARCH));
  toolbars_[zv::menus::kLanguageToolbar]->setWindowTitle(Text(IDS_TOOLBAR_LANGUAGES));
  BuildMenuBar();
  FillLanguageToolBar();
  QMenu* oldTray = trayMenu_;
  trayMenu_ = BuildMenu(zv::menus::kTrayMenu, this);
  if (trayMenu_ != nullptr && !trayMenu_->actions().isEmpty()) trayMenu_->setDefaultAction(trayMenu_->actions().first());
  if (tray_ != nullptr) tray_->setContextMenu(trayMenu_);
  if (oldTray != nullptr) oldTray->deleteLater();
  paneReady_->setText(Text(IDS_STATUS_PANE_READY));
  paneHint_->setText(Text(IDS_STATUS_PANE_HINT));
  panes_[kPaneCategories]->setWindowTitle(Text(IDS_PANE_DOWNLOADS));
  panes_[kPaneProperties]->setWindowTitle(Text(IDS_PANE_PROPERTIES));
  panes_[kPanePreview]->setWindowTitle(Text(IDS_PANE_PREVIEW));
  panes_[kPaneGraph]->setWindowTitle(Text(IDS_PANE_GRAPH));
  if (listHandler_) listHandler_(kMsgLanguageChanged, 0, 0);
  OnTimer1();
  update();
}

// ---- commands -----------------------------------------------------------------

void CMainFrame::RunCommand(uint32_t id) {
  QAction* a = Action(id);
  if (a != nullptr && !a->isEnabled()) return;
  if (auto handler = commandHandlers_.find(id); handler != commandHandlers_.end()) {
    handler->second();
    return;
  }
  if (!app::IsCommandAvailable(id)) return;

  if (id >= ID_THEME_CLASSIC && id <= ID_THEME_CAPTIONS) {
    ApplyTheme(id);
    WriteNumber("ThemeID", theme_);
    return;
  }
  if (id >= CLanguageManger::kFirstLanguageCommand && id <= CLanguageManger::kLastLanguageCommand) {
    ChooseLanguage(id);
    return;
  }
  if (IsListCommand(FlagOf(id)) || id == ID_START_ALL || id == ID_STOP_ALL) {
    if (listHandler_) listHandler_(kMsgCommand, FlagOf(id), 0);
    return;
  }
  switch (id) {
    case ID_FILE_NEW:
    case ID_TB_NEW_DOWNLOAD: {
      std::string url = app::UrlFromClipboardText(QGuiApplication::clipboard()->text().toStdString());
      if (addUrl_) addUrl_(url, false, kStartNow);
      return;
    }
    case ID_IMPORT_LIST:
      ImportList();
      return;
    case ID_EXPORT_LIST:
      ExportList();
      return;
    case ID_VIEW_TEXT_BELOW_ICONS:
      SetTextBelowIcons(!textBelowIcons_);
      return;
    case ID_VIEW_LARGE_ICONS:
      SetLargeIcons(!largeIcons_);
      return;
    case ID_VIEW_RESET_LAYOUT:
      if (auto* key = ProfileKey(kLayoutSection)) {
        std::vector<uint8_t> def;
        ReadBlob(*key, "DefaultLayout", def);
        if (!def.empty()) restoreState(QByteArray(reinterpret_cast<const char*>(def.data()), static_cast<int>(def.size())));
        for (uint32_t p : {kPaneProperties, kPanePreview, kPaneGraph}) panes_[p]->hide();
        panes_[kPaneCategories]->show();
        toolbars_[zv::menus::kSearchToolbar]->hide();
      }
      return;
    case ID_TRAY_SHOW:
      BringForward();
      return;
    case ID_APP_EXIT:
      UnwindModalsThen([this] {
        exiting_ = true;
        close();
      });
      return;
    case ID_APP_ABOUT:
      ShowAbout();
      return;
    case ID_WEB_SUPPORT: OpenWebPage(IDS_URL_SUPPORT); return;
    case ID_WEB_FAQ: OpenWebPage(IDS_URL_FAQ); return;
    case ID_WEB_HOME: OpenWebPage(IDS_URL_HOME); return;
    case ID_WEB_FORUM: OpenWebPage(IDS_URL_FORUM); return;
    case ID_WEB_BROWSER_ADDON: OpenWebPage(IDS_URL_BROWSER_ADDON); return;
    case ID_WEB_BUG_REPORT: OpenWebPage(IDS_URL_BUG_REPORT); return;
    case ID_SEARCH_WEB_HOME: OpenWebPage(IDS_URL_SEARCH_HOME); return;
    case ID_SEARCH_WEB_ADVANCED: OpenWebPage(IDS_URL_SEARCH_ADVANCED); return;
    case ID_SEARCH_WEB_HELP: OpenWebPage(IDS_URL_SEARCH_HELP); return;
    case ID_HELP_INDEX:
    case ID_HELP_USING:
    case ID_CONTEXT_HELP:
    case ID_HELP:
      OpenWebPage(IDS_URL_HELP);
      return;
    case ID_HELP_DOCUMENT:
      OpenWebPage(IDS_HELP_DOCUMENT);
      return;
    default:
      return;
  }
}

void CMainFrame::OpenWebPage(uint32_t stringId) {
  std::string target = Text(stringId).toStdString();
  if (!target.empty()) platform::Desktop().open(target);
}

void CMainFrame::ShowAbout() {
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("100"));
  box.setWindowTitle(CaptionOf(Text(ID_APP_ABOUT)));
  box.setIconPixmap(AppIcon().pixmap(64, 64));
  box.setText(QStringLiteral("<b>%1</b>").arg(QString::fromUtf8(platform::kHandOffWindowName).toHtmlEscaped()));
  box.setInformativeText(Text(IDS_FRAME_ABOUT_TEXT) + QStringLiteral("\n\n") + Text(IDS_FRAME_ABOUT_VERSION) +
                         QLatin1Char(' ') + QString::fromLatin1(kVersionText));
  box.exec();
}

void CMainFrame::BringForward() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

// ---- closing, minimizing, exiting -------------------------------------------

void CMainFrame::closeEvent(QCloseEvent* e) {
  if (closed_) {
    e->accept();
    return;
  }
  if (listHandler_) listHandler_(kMsgSaveColumns, 0, 0);
  app::CloseInputs in;
  in.xButtonBehaviour = opt_.doc != nullptr ? opt_.doc->Settings().GetGeneral().XButtonBehaviour : 1;
  in.exitPrompt = opt_.doc != nullptr ? opt_.doc->Settings().GetGeneral().ExitPrompt : 1;
  in.exiting = exiting_;
  in.trayAvailable = tray_ != nullptr;
  in.activeDownloads = ActiveDownloads();
  in.noQuestions = noQuestions_;
  switch (app::DecideClose(in)) {
    case app::CloseAction::kHide:
      e->ignore();
      hide();
      return;
    case app::CloseAction::kAskFirst: {
      auto answer = QMessageBox::question(this, windowTitle(), Text(IDS_CONFIRM_EXIT),
                                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
      if (answer != QMessageBox::Yes) {
        exiting_ = false;
        e->ignore();
        return;
      }
      break;
    }
    case app::CloseAction::kExit:
      break;
  }
  e->accept();
  DoExit();
}

void CMainFrame::DoExit() {
  if (closed_) return;
  closed_ = true;
  exiting_ = true;
  WriteNumber("ShowTextBelowIcons", textBelowIcons_ ? 1 : 0);
  if (auto* key = ProfileKey("ZelvoProfile")) ::WriteNumber(*key, "LargeIcons", largeIcons_ ? 1 : 0);
  SaveLayout();
  timer1_->stop();
  animation_->stop();
  if (tray_ != nullptr) tray_->hide();
  // The socket goes with the window: a later start must not find a closing instance.
  if (server_) server_->Stop();
  hide();
  if (opt_.quitOnExit) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void CMainFrame::ExitWithoutQuestions() {
  UnwindModalsThen([this] {
    noQuestions_ = true;
    exiting_ = true;
    if (!closed_) close();
  });
}

void CMainFrame::UnwindModalsThen(std::function<void()> fn) {
  bool found = false;
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    found = true;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      box->done(QMessageBox::Cancel);
    } else if (auto* dlg = qobject_cast<QDialog*>(modal)) {
      dlg->reject();
    } else {
      modal->close();
    }
    found = true;
  }
  if (!found) {
    fn();
    return;
  }
  // The dialog's own loop has to return before the next step; look again then.
  QTimer::singleShot(0, this, [this, fn = std::move(fn)]() mutable { UnwindModalsThen(std::move(fn)); });
}

void CMainFrame::changeEvent(QEvent* e) {
  if (e->type() == QEvent::WindowStateChange && isMinimized()) {
    uint32_t hides = opt_.doc != nullptr ? opt_.doc->Settings().GetGeneral().MinimizeHides : 0;
    if (app::MinimizeHides(hides, tray_ != nullptr)) {
      QTimer::singleShot(0, this, [this] {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
      });
    }
  }
  QMainWindow::changeEvent(e);
}

// ---- posted messages and the hand-off queue ------------------------------------

bool CMainFrame::event(QEvent* e) {
  if (e->type() == CPostedMessage::EventType()) {
    auto* m = static_cast<CPostedMessage*>(e);
    OnPosted(m->Msg(), m->WParam(), m->LParam());
    m->MarkTaken();
    return true;
  }
  return QMainWindow::event(e);
}

void CMainFrame::OnPosted(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kMsgProcessRequest:
      ProcessOneRequest();
      break;
    case kMsgDropped:
      AddDroppedText();
      break;
    case kMsgExit:
      QTimer::singleShot(500, this, [this] {
        UnwindModalsThen([this] {
          if (ActiveDownloads() && !noQuestions_) {
            auto answer = QMessageBox::question(this, windowTitle(), Text(IDS_CONFIRM_EXIT),
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                QMessageBox::No);
            if (answer != QMessageBox::Yes) return;
          }
          noQuestions_ = true;
          exiting_ = true;
          close();
        });
      });
      break;
    case kMsgPowerOff:
      UnwindModalsThen([this] {
        BringForward();
        if (powerOffConfirm_ && !powerOffConfirm_()) return;
        if (platform::Desktop().powerOff() == 1) ExitWithoutQuestions();
      });
      break;
    case kMsgShredStart: {
      int delay = wparam <= 10485760u ? 1500 : 10;
      if (shredTimer_ == nullptr) {
        shredTimer_ = new QTimer(this);
        shredTimer_->setSingleShot(true);
        connect(shredTimer_, &QTimer::timeout, this, [this] {
          if (shredDialog_ == nullptr) {
            shredDialog_ = new QProgressDialog(Text(IDS_FRAME_SHREDDING), QString(), 0, 0, this);
            shredDialog_->setObjectName(QStringLiteral("320"));
            shredDialog_->setWindowTitle(windowTitle());
            shredDialog_->setWindowModality(Qt::WindowModal);
            shredDialog_->setMinimumDuration(0);
          }
          shredDialog_->show();
        });
      }
      shredTimer_->start(delay);
      break;
    }
    case kMsgShredEnd:
      if (shredTimer_ != nullptr) shredTimer_->stop();
      if (shredDialog_ != nullptr) shredDialog_->hide();
      break;
    default:
      if (listHandler_) listHandler_(msg, wparam, lparam);
      break;
  }
  emit posted(msg, wparam, lparam);
}

void CMainFrame::StartHandOffServer() {
  server_ = std::make_unique<platform::HandOffServer>();
  QPointer<CMainFrame> self(this);
  platform::HandOffServer::Options o;
  o.socketPath = opt_.handOffSocket;
  int ok = server_->Start(
      [this](const uint8_t* data, size_t size) -> uint32_t {
        QueueRequestBytes(data, size);
        return 1;
      },
      [self](std::function<void()> done) {
        QMetaObject::invokeMethod(
            qApp,
            [self, done = std::move(done)] {
              if (self) self->BringForward();
              done();
            },
            Qt::QueuedConnection);
      },
      o);
  if (ok == 0) server_.reset();
}

const std::string& CMainFrame::HandOffSocketPath() const {
  static const std::string none;
  return server_ ? server_->Path() : none;
}

void CMainFrame::QueueRequest(const app::HandOffRecord& rec) {
  auto bytes = app::EncodeHandOffRecord(rec);
  QueueRequestBytes(bytes.data(), bytes.size());
}

void CMainFrame::QueueRequestBytes(const uint8_t* data, size_t size) {
  {
    std::lock_guard<std::mutex> lock(pendingLock_);
    pending_.emplace_back(data, data + size);
  }
  // Any thread: the sender is answered once the record is queued, never held up by a dialog.
  QCoreApplication::postEvent(this, new CPostedMessage(kMsgProcessRequest, 0, 0));
}

size_t CMainFrame::PendingRequestCount() const {
  std::lock_guard<std::mutex> lock(pendingLock_);
  return pending_.size();
}

void CMainFrame::ProcessOneRequest() {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::mutex> lock(pendingLock_);
    if (pending_.empty()) return;
    bytes = std::move(pending_.front());
    pending_.pop_front();
  }
  app::HandOffRecord rec;
  if (app::DecodeHandOffRecord(bytes.data(), bytes.size(), rec) == 0) return;
  platform::Diag("CMainFrame", "OnRequest", rec.command);
  if (requestHandler_) requestHandler_(rec);
  emit requestProcessed(rec.command);
}

// ---- drops ------------------------------------------------------------------------

namespace {

// Text the frame takes from a drop: plain text, or addresses that are not local files.
QString DroppedText(const QMimeData* data) {
  if (data == nullptr) return {};
  if (data->hasUrls()) {
    QStringList out;
    for (const QUrl& u : data->urls()) {
      if (!u.isLocalFile()) out << u.toString();
    }
    if (!out.isEmpty()) return out.first();
    return {};
  }
  if (data->hasText()) return data->text().trimmed();
  return {};
}

}  // namespace

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
  if (!DroppedText(e->mimeData()).isEmpty()) {
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* e) {
  if (!DroppedText(e->mimeData()).isEmpty()) {
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}

void CMainFrame::dropEvent(QDropEvent* e) {
  QString text = DroppedText(e->mimeData());
  if (text.isEmpty()) {
    e->ignore();
    return;
  }
  droppedText_ = text.toStdString();
  e->acceptProposedAction();
  QCoreApplication::postEvent(this, new CPostedMessage(kMsgDropped, 0, 0));
}

void CMainFrame::AddDroppedText() {
  if (isVisible()) BringForward();
  std::string text = std::move(droppedText_);
  droppedText_.clear();
  if (text.empty()) return;
  uint32_t skip = 1, mode = kStartNow;
  if (opt_.doc != nullptr) {
    GeneralSettings g = opt_.doc->Settings().GetGeneral();
    skip = g.OnStartDL;
    mode = g.StartSetting;
  }
  if (addUrl_) addUrl_(text, skip != 0, mode);
}

void CMainFrame::ImportList() {
  if (importList_) importList_();
}

void CMainFrame::ExportList() {
  if (exportList_) exportList_();
}

}  // namespace zvui
