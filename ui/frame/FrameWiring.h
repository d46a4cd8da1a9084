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

class CLanguageManger;
class CZelvoDoc;

namespace zvui {

class CMainFrame;

class FrameWiring : public QObject, public app::IRequestWindow {
  Q_OBJECT

 public:
  FrameWiring(CMainFrame& frame, CZelvoDoc& doc, CLanguageManger& languages);
  ~FrameWiring() override;

  // Once the window is up: tells the user when the list was started afresh.
  void AfterShown(bool recoveryMode);

  // The downloads selected in the list (for an export); set with the list view.
  void SetSelectedIds(std::function<std::vector<uint32_t>()> fn) { selectedIds_ = std::move(fn); }

  // IRequestWindow
  void HarvestLinks(const std::string& url, int32_t linkType, const std::string& cookieText) override;
  void ShowOptions() override;
  void ToggleDropWindow() override;
  void NewDownloadCommand() override;
  void DownloadAdded(const app::AddDownloadOutput& out) override;

 private:
  QString Text(uint32_t id) const;
  void AddUrl(const std::string& url, bool skipDialog, uint32_t startMode);
  void ImportList();
  void ExportList();

  CMainFrame& frame_;
  CZelvoDoc& doc_;
  CLanguageManger& languages_;
  std::function<std::vector<uint32_t>()> selectedIds_;
};

}  // namespace zvui
