// Ties the adding dialogs to the frame: the new download dialog behind every
// AddDownload that asks for it (the new-download command, drops, hand-offs),
// the batch and link-harvest commands and requests, the multi-address list of
// an import, and the login questions of running downloads. Lives as long as
// the frame wiring, on the window's thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/NewDownloadRules.h"

class CZelvoDoc;

namespace zvui {

class CMainFrame;
class CCredentialsPrompt;
class CNewLeechDownloadDlg;

class DialogWiring : public QObject {
  Q_OBJECT

 public:
  // added: what the frame does with downloads added through a dialog
  // (selects them, opens a status window).
  DialogWiring(CMainFrame& frame, CZelvoDoc& doc, std::function<void(const app::AddManyOutcome&)> added,
               QObject* parent);
  ~DialogWiring() override;

  void OpenBatch();
  void OpenHarvest(const std::string& url, int32_t linkType, const std::string& cookieText);
  // The addresses of an imported list: the multi-address dialog picks, the
  // picked ones are added; rows that could not be added are reported once.
  void ImportAddresses(const std::vector<std::string>& urls);

 private:
  CMainFrame& frame_;
  CZelvoDoc& doc_;
  std::function<void(const app::AddManyOutcome&)> added_;
  std::unique_ptr<CCredentialsPrompt> credentials_;
  QPointer<CNewLeechDownloadDlg> harvest_;
};

}  // namespace zvui
