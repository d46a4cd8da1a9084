// Ties the main frame to the document: adding downloads, the handed-over
// requests, list import and export, and the list view and category tree in
// their places. Lives as long as the frame, on the window's thread.
#pragma once

#include <QObject>
#include <string>

class CLanguageManger;
class CZelvoDoc;

namespace zvui {

class CMainFrame;

class FrameWiring : public QObject {
  Q_OBJECT

 public:
  FrameWiring(CMainFrame& frame, CZelvoDoc& doc, CLanguageManger& languages);
  ~FrameWiring() override;

  // Once the window is up: tells the user when the list was started afresh.
  void AfterShown(bool recoveryMode);

 private:
  QString Text(uint32_t id) const;
  void AddUrl(const std::string& url, bool skipDialog, uint32_t startMode);

  CMainFrame& frame_;
  CZelvoDoc& doc_;
  CLanguageManger& languages_;
};

}  // namespace zvui
