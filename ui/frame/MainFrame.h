// CMainFrame: the single top-level window of ZelvoDM. It owns the menu bar and
// the three toolbars (built at run time from translations/Menus.h and the texts
// of the loaded language module), the status bar, the four docks around the
// download list, the tray icon, the hand-off server and its queue of pending
// requests, and decides what closing, minimizing and exiting mean.
//
// Linux decisions:
// - Without a notification area (plain GNOME, Xvfb) the window runs without a
//   tray icon; closing and minimizing then act as for an ordinary window.
// - A session end or SIGTERM/SIGINT/SIGHUP runs the normal exit without any
//   question (ExitWithoutQuestions), after unwinding open dialogs.
// - Desktop actions (open, explore, sound, power-off, the tray's presence) go
//   through platform/DesktopHooks.h.
//
// Everything here runs on the window's thread. Services reach the frame only by
// posting (platform::PostToUi), which becomes a queued CPostedMessage event.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/HandOffRecord.h"
#include "app/HandOffRequests.h"

class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QMenu;
class QProgressDialog;
class QTimer;
class QToolBar;
class CLanguageManger;
class CZelvoDoc;
class CSpeedMeter;
class CBandwidthView;
class CDropWindow;
class CComboBoxSearch;
class CPropertiesDialog;
class CMyPreviewView;

namespace platform {
class HandOffServer;
class RegKey;
}  // namespace platform

namespace zvui {

class CRequestSink;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  struct Options {
    CLanguageManger* languages = nullptr;  // required
    CZelvoDoc* doc = nullptr;              // the services; null for a bare frame in tests
    bool handOffServer = true;             // listen on the hand-off socket
    std::string handOffSocket;             // "" = the user's socket
    bool quitOnExit = true;                // the exit ends the application's event loop
  };

  explicit CMainFrame(Options options, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The dock ids.
  static constexpr uint32_t kPaneProperties = 32774;
  static constexpr uint32_t kPaneCategories = 32776;
  static constexpr uint32_t kPanePreview = 32775;
  static constexpr uint32_t kPaneGraph = 32773;

  // Codes the frame hands to the list handler besides the services' posts.
  static constexpr uint32_t kMsgCommand = 0x10000;          // wParam: command id for the selection
  static constexpr uint32_t kMsgLanguageChanged = 0x10001;  // captions to be set again
  static constexpr uint32_t kMsgSaveColumns = 0x10002;      // the window closes: keep the column layout
  static constexpr char kVersionText[] = "4.7.3.1085";

  // Runs a menu, toolbar or tray command as if the user chose it (nothing when
  // it is disabled).
  void RunCommand(uint32_t id);
  QAction* Action(uint32_t id) const;
  QDockWidget* Pane(uint32_t id) const;
  QToolBar* ToolBar(uint32_t id) const;
  // The language toolbar's menu: one item per language module found.
  QMenu* LanguageMenu() const { return languageMenu_; }
  QSystemTrayIcon* Tray() const { return tray_; }
  bool TrayAvailable() const;
  uint32_t CurrentTheme() const { return theme_; }
  bool Exiting() const { return exiting_; }
  const std::string& HandOffSocketPath() const;

  // Puts a request on the pending queue and posts 1038 (any thread).
  void QueueRequest(const app::HandOffRecord& rec);
  // The channel's handler: 1 when the record was taken into the queue.
  uint32_t QueueRequestBytes(const uint8_t* data, size_t size);
  size_t PendingRequestCount();
  // What processes one request taken from the queue (set by the program; tests
  // put their own). Without one a request is dropped.
  using RequestHandler = std::function<void(const app::HandOffRecord&)>;
  void SetRequestHandler(RequestHandler handler) { requestHandler_ = std::move(handler); }

  // Shows, restores and raises the window (command 32808, a bring-forward).
  void BringForward();
  // Exit without questions: a session end or a terminating signal.
  void ExitWithoutQuestions();
  // Closes every open dialog and menu first, then runs fn on a clean stack.
  void UnwindModalsThen(std::function<void()> fn);

  // The language was switched: every caption is set again.
  void Retranslate();

  // Hand posted messages of the list service to the list view, and commands
  // for the selection: set by whoever builds the list view.
  using PostedHandler = std::function<bool(uint32_t msg, uintptr_t wparam, intptr_t lparam)>;
  void SetListMessageHandler(PostedHandler h) { listHandler_ = std::move(h); }
  // Sets an enable flag of a list-dependent command (the views call this).
  void SetCommandEnabled(uint32_t id, bool enabled);
  // Puts the list view in the client area and the category tree in its dock.
  void SetClientWidget(QWidget* list);
  void SetCategoryWidget(QWidget* tree);

  // The panes' contents (null in a frame without services, where the panes
  // stay empty).
  CBandwidthView* GraphView() const { return graph_; }
  CPropertiesDialog* PropertiesPane() const { return properties_; }
  CMyPreviewView* PreviewView() const { return preview_; }
  CDropWindow* DropWindow() const { return drop_.get(); }
  CComboBoxSearch* SearchBox() const { return searchBox_; }
  // The one total download speed (graph, tray tooltip, drop window).
  CSpeedMeter& SpeedMeter() { return *speed_; }
  // Text dropped on the frame or the drop window: added as a download.
  void TakeDroppedText(const std::string& text);

  // Adding one address (new download, drops): AddDownload with the skip-dialog
  // flag and start mode; set by the program.
  using AddUrlFn = std::function<void(const std::string& url, bool skipDialog, uint32_t startMode)>;
  void SetAddUrl(AddUrlFn fn) { addUrl_ = std::move(fn); }
  void SetImportList(std::function<void()> fn) { importList_ = std::move(fn); }
  void SetExportList(std::function<void()> fn) { exportList_ = std::move(fn); }
  // Asked before powering off (the countdown dialog); empty: no question.
  void SetPowerOffConfirm(std::function<bool()> fn) { powerOffConfirm_ = std::move(fn); }
  // A command whose dialog lives outside the frame (options, update check):
  // once a handler is set the command is enabled and runs it.
  void SetCommandHandler(uint32_t id, std::function<void()> fn);
  // Adds one address the way the frame's own new-download command does.
  void AddUrl(const std::string& url, bool skipDialog, uint32_t startMode) {
    if (addUrl_) addUrl_(url, skipDialog, startMode);
  }

 signals:
  // A request was taken from the queue and handled (tests wait for this).
  void requestProcessed(int command);
  // Every posted message, after the frame's own handling (for views and tests).
  void posted(uint32_t msg, quintptr wparam, qintptr lparam);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void BuildActions();
  void BuildMenuBar();
  void BuildToolBars();
  void BuildStatusBar();
  void BuildDocks();
  void BuildTray();
  void BuildDropWindow();
  void BuildSearchBox(QToolBar* bar);
  void SetSearchKind(uint32_t kind);
  void ToggleDropWindow();
  void ShowPanes();
  void StartHandOffServer();
  void RestoreLayout();
  void SaveLayout();
  void FillLanguageMenu(QMenu* menu);
  void FillLanguageToolBar();
  void FillMoveToMenu(QMenu* menu);
  QMenu* BuildMenu(uint32_t menuId, QWidget* parent);
  void SetActionTexts(QAction* a, uint32_t id);
  void UpdateCommandStates();
  void OnTimer1();
  void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);
  void ShowTrayMenu();
  void ApplyTheme(uint32_t id);
  void ChooseLanguage(uint32_t commandId);
  void ProcessOneRequest();
  void OnPosted(uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void DoExit();
  void AddDroppedText();
  void ImportList();
  void ExportList();
  void ShowAbout();
  void OpenWebPage(uint32_t stringId);
  void SetLargeIcons(bool large);
  void SetTextBelowIcons(bool below);
  uint32_t ReadNumber(const char* name, uint32_t def);
  void WriteNumber(const char* name, uint32_t value);
  platform::RegKey* ProfileKey(const std::string& section);
  uint64_t CurrentSpeed();
  bool ActiveDownloads();
  QString Text(uint32_t id) const;

  Options opt_;
  std::map<uint32_t, QAction*> actions_;
  std::map<uint32_t, bool> listEnabled_;   // enable flags the list and category views set
  std::map<uint32_t, QDockWidget*> panes_;
  std::map<uint32_t, QToolBar*> toolbars_;
  std::map<std::string, std::unique_ptr<platform::RegKey>> profileKeys_;
  QActionGroup* themeGroup_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QTimer* timer1_ = nullptr;
  QTimer* animation_ = nullptr;
  int animationFrame_ = 0;
  int trayClicks_ = 0;
  QLabel* paneReady_ = nullptr;
  QLabel* paneHint_ = nullptr;
  QLabel* paneNow_ = nullptr;
  QLabel* paneStart_ = nullptr;
  QLabel* paneStop_ = nullptr;
  uint32_t theme_ = 0;
  bool exiting_ = false;
  bool noQuestions_ = false;
  bool placementRestored_ = false;
  bool textBelowIcons_ = true;
  bool largeIcons_ = true;
  bool closed_ = false;
  std::string droppedText_;
  std::unique_ptr<platform::HandOffServer> server_;
  app::CHandOffQueue pending_;
  RequestHandler requestHandler_;
  PostedHandler listHandler_;
  AddUrlFn addUrl_;
  std::function<void()> importList_;
  std::function<void()> exportList_;
  std::function<bool()> powerOffConfirm_;
  std::map<uint32_t, std::function<void()>> commandHandlers_;
  std::unique_ptr<CSpeedMeter> speed_;
  CBandwidthView* graph_ = nullptr;
  CPropertiesDialog* properties_ = nullptr;
  CMyPreviewView* preview_ = nullptr;
  CComboBoxSearch* searchBox_ = nullptr;
  QActionGroup* searchKinds_ = nullptr;
  std::unique_ptr<CDropWindow> drop_;
  QMenu* dropMenu_ = nullptr;
  uint32_t graphColours_[4] = {1, 1, 1, 1};  // what the graph shows (never a real colour pair)
  QTimer* shredTimer_ = nullptr;
  QProgressDialog* shredDialog_ = nullptr;
};

}  // namespace zvui
