// CZelvoView: the main window's client, the list of the downloads of the view
// chosen in the category tree. It owns no download data: CListModel draws the
// rows from the list service. It turns the user's actions on the selection
// into work for the download service or for its worker (CListWorker), and
// tells the main frame which commands the selection allows.
//
// The main frame reaches it through the public methods below (named after the
// commands and messages they carry) and hands it the list messages the
// services post (1025, 1026, 1027, 1037) through OnPosted.
#pragma once

#include <QPointer>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/list/rules/ColumnLayout.h"
#include "ui/list/rules/CommandFlags.h"
#include "ui/list/rules/ListOperations.h"
#include "ui/list/rules/StatusWindowMap.h"

class CListService;
class CDownloadListStore;
class CDownloadService;
class CSettingsStore;
class CListModel;
class CListIcons;
class CListWorker;
class CZVListCtrl;
class QMenu;

class CZelvoView : public QWidget {
  Q_OBJECT
 public:
  // Messages the view handles.
  static constexpr uint32_t kMsgCount = 1025;
  static constexpr uint32_t kMsgRefreshRunning = 1026;
  static constexpr uint32_t kMsgRefreshRow = 1027;
  static constexpr uint32_t kMsgSelectRange = 1028;
  static constexpr uint32_t kMsgNotification = 1037;
  static constexpr uint32_t kMsgCloseStatusWindow = 1126;

  using OpenFn = std::function<int(const std::string& path)>;
  using PostFn = std::function<void(uint32_t msg, uintptr_t wparam, intptr_t lparam)>;

  CZelvoView(CListService& list, CDownloadListStore& store, CDownloadService& downloads, CSettingsStore& settings,
             QWidget* parent = nullptr);
  // Saves the column layout, ends the worker (bounded) and lets go.
  ~CZelvoView() override;

  // "open" and "explore" of the desktop; defaults: xdg-open of the file, and
  // of its folder. Tests put their own here.
  void SetDesktopFunctions(OpenFn open, OpenFn explore);
  // Where shredding progress goes (messages 1044/1045); default the main
  // window's post sink (platform::PostToUi).
  void SetFramePost(PostFn post);
  // Asked before a re-download deletes the finished file; default a question box.
  void SetRedownloadQuestion(std::function<bool(const std::string& fileName)> ask);
  // How long remove and delete wait for a download to come to rest.
  void SetRestWait(uint32_t ms);

  // A message posted by the services (1025, 1026, 1027, 1037), on the window's thread.
  void OnPosted(uint32_t msg, uintptr_t wparam, intptr_t lparam);

  // 1029: 0 the selected downloads that are failed, stopped, added or
  // scheduled; 1 every listed one that is failed, stopped or added.
  void Start(int all);
  // 1030: 0 the selection, 1 every listed download.
  void Stop(int all);
  // 1031: takes the selected downloads off the list (their partial files go too).
  void Remove();
  // 1032: as Remove; a finished file goes too when DeleteRemovesFile is set.
  void Delete();
  // What makes a download's status window (the window tells ForgetStatusWindow
  // when it closes); without one, status windows are only brought forward.
  using StatusWindowFactory = std::function<QWidget*(uint32_t id)>;
  void SetStatusWindowFactory(StatusWindowFactory make) { makeStatusWindow_ = std::move(make); }
  // 1035: the status window of one download, or of every selected one (id
  // 0): an open one is brought forward, else one is made and registered.
  // With show it is shown, restored and raised; without, it is shown
  // minimized when ShowDownloadStatusMinimized is set. The number of windows.
  int OpenStatusWindow(uint32_t id, bool show);
  QWidget* StatusWindow(uint32_t id) const { return statusWindows_.Find(id); }
  // 1036: that download's status window closed.
  void ForgetStatusWindow(uint32_t id);
  // 1040: starts every listed download that was added without starting.
  void StartAdded();
  // 1043: fetches the selected finished download again.
  void Redownload();
  // 1028 (keep = true) and 1044 (keep = false): selects rows first..last.
  void SelectRange(int first, int last, bool keep);
  // 1046: restarts the downloads that ran when the program last ended (they
  // were marked stopped at start-up).
  void RestartInterrupted();
  // 1047: shows the folder of each selected download.
  void ExploreSelected();
  // 32877 and double click: opens finished files.
  void Open();
  // 32834: the addresses of the selection, one per line, to the clipboard.
  void CopyUrls();
  // 32836.
  void SelectAll();
  // 32894 (category 0) and 30000 + id.
  void MoveSelectedToCategory(uint32_t category);
  // Downloads dropped on the category tree.
  void MoveToCategory(const QVector<uint32_t>& ids, uint32_t category);
  // 32856-32861: priority 5 (none) down to 0.
  void SetPriority(uint32_t priority);
  // 1026: draws the running rows on screen again (the frame's 1-second timer).
  void RefreshRunning();

  // Carries out any command id of the list (see IsListCommand); false when
  // the id is not the list's or the command is disabled.
  bool ExecuteCommand(uint32_t id);
  bool IsCommandEnabled(uint32_t id) const;
  const ListCommandFlags& CommandFlags() const { return flags_; }
  std::vector<uint32_t> SelectedIds() const;

  // The column layout to the settings (at close).
  void SaveColumnLayout();
  const ColumnLayout& Columns() const { return *layout_; }
  void ToggleColumn(int column);
  // After the options dialog changed the colours.
  void ReloadColours();
  // After a language switch.
  void RetranslateUi();

  CZVListCtrl* ListCtrl() const { return ctrl_; }
  CListModel* Model() const { return model_; }
  CListWorker* Worker() const { return worker_.get(); }

 signals:
  // The command flags changed (read them with IsCommandEnabled).
  void commandFlagsChanged();
  // The selected downloads, for the properties and preview panes.
  void selectionChanged(const QVector<uint32_t>& ids);

 private:
  void UpdateCommandFlags();
  void QueueWork(int32_t op, const std::vector<uint32_t>& ids);
  std::vector<int> SelectedRows() const;
  void ShowContextMenu(const QPoint& pos);
  void ShowHeaderMenu(const QPoint& pos);
  void FillMoveToMenu(QMenu* menu);
  void LoadColumnLayout();
  void ApplyColumnLayout();
  void PostToSelf(uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void OnActivated(const QModelIndex& index);

  CListService& list_;
  CDownloadListStore& store_;
  CDownloadService& downloads_;
  CSettingsStore& settings_;
  ListServices services_;
  std::unique_ptr<CListIcons> icons_;
  CListModel* model_ = nullptr;
  CZVListCtrl* ctrl_ = nullptr;
  std::unique_ptr<CListWorker> worker_;
  std::unique_ptr<ColumnLayout> layout_;
  bool applyingLayout_ = false;
  ListCommandFlags flags_;
  OpenFn open_;
  OpenFn explore_;
  PostFn framePost_;
  std::function<bool(const std::string&)> askRedownload_;
  uint32_t restWaitMs_ = 30000;
  StatusWindowMap<QPointer<QWidget>> statusWindows_;
  StatusWindowFactory makeStatusWindow_;
};
