// Ties the main frame to the document: adding downloads (the one AddDownload
// path for the new-download command, drops and handed-over requests), what the
// handed-over requests ask of the window, list import and export, and the list
// view and category tree in their places. Lives as long as the frame, on the
// window's thread.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "app/HandOffRequests.h"
#include "ui/dialogs/CategoryPicker.h"

class CLanguageManger;
class CZelvoDoc;
class CZelvoView;
class CDownloadView;

namespace zvui {

class CMainFrame;
class DialogWiring;

class FrameWiring : public QObject, public app::IRequestWindow {
  Q_OBJECT

 public:
  FrameWiring(CMainFrame& frame, CZelvoDoc& doc, CLanguageManger& languages);
  ~FrameWiring() override;

  // Once the window is up: tells the user when the list was started afresh.
  void AfterShown(bool recoveryMode);

  CZelvoView* ListView() const { return list_; }
  CDownloadView* CategoryView() const { return tree_; }

  // IRequestWindow
  void HarvestLinks(const std::string& url, int32_t linkType, const std::string& cookieText) override;
  void ShowOptions() override;
  void ToggleDropWindow() override;
  void NewDownloadCommand() override;
  void DownloadAdded(const app::AddDownloadOutput& out) override;

  // The category dialog of 32844/32847; empty: the real dialog (tests set it).
  CategoryEditor categoryEditor;

 private:
  QString Text(uint32_t id) const;
  void AddUrl(const std::string& url, bool skipDialog, uint32_t startMode);
  void ImportList();
  void ExportList();
  bool OnListMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void RunListCommand(uint32_t id);
  void OpenCategoryFolder();
  void EditSelectedCategory(bool edit);
  void UpdateFlags();
  void SelectDownload(uint32_t id);

  CMainFrame& frame_;
  CZelvoDoc& doc_;
  CLanguageManger& languages_;
  CZelvoView* list_ = nullptr;
  CDownloadView* tree_ = nullptr;
  DialogWiring* dialogs_ = nullptr;
};

}  // namespace zvui
