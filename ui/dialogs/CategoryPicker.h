// The category box (1028: item 0 empty = no category, then the tree's
// categories depth first, item data = id) with its menu button (1029: add,
// edit, delete through CAddCategoryDialog). Choosing an entry, by hand or by
// extension, tells the owner the category and the folder it implies.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/dialogs/AddCategoryDialog.h"

class QComboBox;
class QPushButton;
class CDownloadListStore;

namespace zvui {

using CategoryEditor = std::function<bool(const CAddCategoryDialog::Inputs&, CAddCategoryDialog::Result&)>;

// Categories added, edited or deleted through the category dialogs, announced
// so the main window's tree follows changes made in any window.
class CCategoryNotices : public QObject {
  Q_OBJECT
 public:
  static CCategoryNotices& Instance();
 signals:
  void added(uint32_t id);
  void changed(uint32_t id);
  void removed(uint32_t id);
};

// What adding or editing a category through the dialog came to.
struct CategoryEditOutcome {
  enum Status { kCancelled, kDone, kReadFailed, kSaveFailed } status = kCancelled;
  uint32_t id = 0;  // the new or edited category
  CAddCategoryDialog::Result values;
};

// 32844 (edit false): a new category under `selected` (0: under the root),
// the editor starting with the selected category's folder. 32847 (edit
// true): the selected category's name (read-only for the default ones),
// folder, icon and extensions. `editor` empty: the real dialog. A saved change
// is announced through CCategoryNotices.
CategoryEditOutcome EditCategory(QWidget* parent, CDownloadListStore& store, uint32_t selected, bool edit,
                                 const std::string& downloadDir, const CategoryEditor& editor = {});

class CCategoryPicker : public QWidget {
  Q_OBJECT

 public:
  CCategoryPicker(CDownloadListStore& store, std::function<std::string()> downloadDir, QWidget* parent = nullptr);

  QComboBox* Box() const { return box_; }
  QPushButton* MenuButton() const { return button_; }
  uint32_t Selected() const;
  // Selects the category (0 or unknown: the empty entry) and announces it.
  void Select(uint32_t id);
  // Selects the first category whose extension list holds the file name's
  // extension (lower-cased, exact), or the empty entry.
  void SelectForFileName(const std::string& fileName);
  void Rebuild();
  // The category commands (32844 add, 32845 delete, 32847 edit) as the menu
  // runs them.
  void RunCommand(uint32_t id);

  // Opens the category editor; empty: the real dialog.
  CategoryEditor editor;

 signals:
  void chosen(uint32_t categoryId, const QString& folder);

 private:
  void Announce();
  void ShowMenu();
  void AddOrEdit(bool edit);
  void Delete();

  CDownloadListStore& store_;
  std::function<std::string()> downloadDir_;
  QComboBox* box_;
  QPushButton* button_;
};

}  // namespace zvui
