#include "ui/frame/FrameWiring.h"

#include <QMessageBox>

#include "app/LanguageManager.h"
#include "app/ZelvoDoc.h"
#include "foundation/StringTable.h"
#include "translations/StringIds.h"
#include "ui/frame/MainFrame.h"

namespace zvui {

FrameWiring::FrameWiring(CMainFrame& frame, CZelvoDoc& doc, CLanguageManger& languages)
    : QObject(&frame), frame_(frame), doc_(doc), languages_(languages) {
  frame_.SetAddUrl([this](const std::string& url, bool skip, uint32_t mode) { AddUrl(url, skip, mode); });
}

FrameWiring::~FrameWiring() = default;

QString FrameWiring::Text(uint32_t id) const {
  if (auto s = languages_.LoadString(id)) return QString::fromStdString(*s);
  return QString::fromStdString(ZvString(id));
}

void FrameWiring::AfterShown(bool recoveryMode) {
  if (!recoveryMode) return;
  // Not modal: the window and hand-offs go on while the note is shown.
  auto* box = new QMessageBox(QMessageBox::Warning, frame_.windowTitle(), Text(IDS_FRAME_RECOVERY), QMessageBox::Ok,
                              &frame_);
  box->setObjectName(QStringLiteral("RecoveryNote"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

void FrameWiring::AddUrl(const std::string& url, bool skipDialog, uint32_t startMode) {
  (void)url;
  (void)skipDialog;
  (void)startMode;
}

}  // namespace zvui
