// CAddCategoryDialog: name (1014), folder (1082), extensions (1267) and icon
// (1089, preview 1090) of a category, checked on OK (app/CategoryEditRules.h);
// a missing folder is offered for creation.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/CategoryEditRules.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace zvui {

class CFolderEdit;

class CAddCategoryDialog : public QDialog {
  Q_OBJECT

 public:
  struct Inputs {
    uint32_t id = 0;  // 0: a new category
    std::string name;
    std::string folder;
    std::string extensions;
    uint32_t icon = 0;
    bool nameReadOnly = false;  // the default categories keep their names
    std::string downloadDir;
    std::vector<CategoryRecord> categories;  // for the duplicate checks
  };
  struct Result {
    std::string name;
    std::string folder;
    std::string extensions;
    uint32_t icon = 0;
  };

  explicit CAddCategoryDialog(Inputs in, QWidget* parent = nullptr);
  const Result& Values() const { return result_; }

 public:
  void accept() override;

 private:
  Inputs in_;
  Result result_;
  QLineEdit* name_;
  CFolderEdit* folder_;
  QLineEdit* exts_;
  QComboBox* icon_;
  QLabel* preview_;
  std::string lastName_;
};

}  // namespace zvui
