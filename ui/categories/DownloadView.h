// CDownloadView: the category pane. Its tree (CZVDownloadTree) lists the
// downloads by state, the user's categories and the finished downloads by
// period; choosing a node makes the list service load that list and tells the
// main frame which category commands apply. The chosen node is kept between
// runs (profile section "MainFrame", entry "DLS": kind and value as two
// 32-bit numbers).
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CListService;
class CDownloadListStore;
class CZVDownloadTree;
class QTreeWidgetItem;

// The profile section of the main frame's own state, under the settings key.
inline constexpr char kMainFrameProfileKey[] = "Software\\Zelvo Software\\ZelvoDM\\ZelvoDM\\MainFrame";
inline constexpr char kSelectionStateValue[] = "DLS";

class CDownloadView : public QWidget {
  Q_OBJECT
 public:
  // Node kinds, as the list service takes them.
  enum Kind : int32_t { kKindState = 0, kKindCategory = 1, kKindPeriod = 2 };

  CDownloadView(CListService& list, CDownloadListStore& store, QWidget* parent = nullptr);
  // Saves the selection state ("DLS").
  ~CDownloadView() override;

  // The selected node's kind and value.
  int32_t SelectedKind() const;
  int32_t SelectedValue() const;
  // The category of the selected node; 0 when it is no category node.
  uint32_t SelectedCategory() const;
  // Selects the node of that kind and value (depth-first by value); false
  // when none has it.
  bool SelectNode(int32_t kind, int32_t value);

  // Category nodes, for the main frame's category commands.
  QTreeWidgetItem* FindCategoryNode(uint32_t id) const;
  // Inserts the node of a category that is in the store now, under its
  // parent's node, and shows it.
  bool AddCategoryNode(uint32_t id);
  // Takes a category's node away; its sub-category nodes move up to its
  // parent, as the store moves the categories.
  bool RemoveCategoryNode(uint32_t id);
  // Caption and icon again from the store.
  bool UpdateCategoryNode(uint32_t id);
  // 32845: deletes the selected category after confirm(name) says yes.
  // Default question: a message box with text 252.
  bool DeleteSelectedCategory(std::function<bool(const std::string& name)> confirm = {});
  // Builds the category nodes again from the store.
  void ReloadCategories();

  // Command flags of the category commands (32844, 32845, 32847, 32887).
  bool IsCommandEnabled(uint32_t id) const;
  // After a language switch: the fixed nodes' captions.
  void RetranslateUi();
  // Writes "DLS" now (also done when the view goes).
  void SaveSelectionState();

  CZVDownloadTree* Tree() const { return tree_; }

 signals:
  void commandFlagsChanged();
  // Downloads dropped on a category: the list view moves them
  // (connect to CZelvoView::MoveToCategory).
  void downloadsDropped(const QVector<uint32_t>& ids, uint32_t category);
  // A command of the category context menu (resource 168): 32844, 32845,
  // 32847, 32887, for the main frame to carry out.
  void commandRequested(uint32_t id);

 private:
  void Build();
  void AddCategories();
  void OnCurrentChanged(QTreeWidgetItem* item);
  void RestoreSelectionState();
  QTreeWidgetItem* MakeNode(QTreeWidgetItem* parent, uint32_t textId, int image, int32_t kind, int32_t value);
  QTreeWidgetItem* MakeCategoryNode(QTreeWidgetItem* parent, uint32_t id, const std::string& name, uint32_t icon);
  QTreeWidgetItem* FindNode(QTreeWidgetItem* from, int32_t kind, int32_t value) const;
  void ShowContextMenu(const QPoint& pos);

  CListService& list_;
  CDownloadListStore& store_;
  CZVDownloadTree* tree_ = nullptr;
  QTreeWidgetItem* all_ = nullptr;         // A
  QTreeWidgetItem* categories_ = nullptr;  // C
  QTreeWidgetItem* periods_ = nullptr;     // H
  bool categoryCommands_[4] = {false, false, false, false};
};
