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
  // The category commands (32844 add, 32845 delete, 32847 edit) as the menu runs them.
  void RunCommand(uint32_t id);

  // Opens the category editor; empty: the real dialog.
  std::function<bool(const CAddCategoryDialog::Inputs&, CAddCategoryDialog::Result&)> editor;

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
