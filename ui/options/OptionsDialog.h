// COptionsDialog: the options, ten pages in a list beside a stack. Nothing is
// written before Apply or OK; the apply pass (app/options/OptionsApply.h)
// checks every page first and, when it refuses, the dialog shows the failing
// page with its message and stays open. Restore defaults fills the pages from
// a private copy: Cancel afterwards leaves the settings as they were.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "app/options/OptionsApply.h"

class QListWidget;
class QPushButton;
class QStackedWidget;

namespace zvui {

class COptionsPage;

class COptionsDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 137;

  struct Options {
    OptionsServices services;  // settings, list, service calls of the apply pass
    // RemoveCompleted of the list and the list view's refresh (completion page).
    std::function<void()> removeCompleted;
    // Answers the restore-defaults question (tests); empty: a message box.
    std::function<bool()> confirmRestoreDefaults;
    // Shows a refusal (tests); empty: a message box.
    std::function<void(const std::string& message)> showRefusal;
  };

  explicit COptionsDialog(Options options, QWidget* parent = nullptr);

  // The apply pass; true when it completed.
  bool Apply();
  void RestoreDefaults();

  COptionsPage* Page(uint32_t pageNumber) const;
  COptionsPage* CurrentPage() const;
  void ShowPage(uint32_t pageNumber);
  const OptionsPages& Values() const { return pages_; }
  QPushButton* ApplyButton() const { return apply_; }

 protected:
  void accept() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void LoadPages();

  Options options_;
  OptionsPages pages_;
  std::vector<COptionsPage*> pageWidgets_;
  QListWidget* tree_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QPushButton* apply_ = nullptr;
};

}  // namespace zvui
