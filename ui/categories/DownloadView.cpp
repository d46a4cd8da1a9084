/*
 * Shows the download tree with its three branches (states, categories, finished periods) and turns
 * the chosen node into the list's view. Each node carries a kind and a value; that pair is what
 * OnCurrentChanged hands to the list service, what FindNode searches for and what is stored in the
 * registry between sessions. Category nodes come from the store: ReloadCategories rebuilds the
 * whole branch, while the add, remove and update methods patch one node after the store has
 * changed. Selecting a node also recomputes the command flags that the context menu reads.
 */
#include "ui/categories/DownloadView.h"

#include <QHash>
#include <QMenu>
#include <QMessageBox>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "app/settings/SettingsKey.h"
#include "downloadlist/DownloadListStore.h"
#include "downloadlist/ListService.h"
#include "platform/Registry.h"
#include "translations/Menus.h"
#include "translations/StringIds.h"
#include "ui/categories/CategoryIcons.h"
#include "ui/categories/ZVDownloadTree.h"
#include "ui/categories/rules/CategoryOrder.h"
#include "ui/list/UiText.h"

namespace {

using Role = CZVDownloadTree::Role;

// The value is unique only within one kind: 1 is the completed node among the states and the last
// day among the periods. The kind is supplied by the MakeNode call.
struct FixedNode {
  uint32_t text;
  int image;
  int32_t value;
};

// Under A ("all"): the unfinished ones with their states, then the finished.
constexpr FixedNode kUnfinished = {IDS_NODE_UNFINISHED, 2, 2};
constexpr FixedNode kStates[] = {
    {IDS_NODE_ACTIVE, 3, 3},  {IDS_NODE_QUEUED, 4, 4},      {IDS_NODE_FAILED, 5, 5},
    {IDS_NODE_STOPPED, 6, 6}, {IDS_NODE_NOT_STARTED, 7, 7}, {IDS_NODE_SCHEDULED, 8, 8},
};
constexpr FixedNode kCompleted = {IDS_NODE_COMPLETED, 1, 1};
constexpr FixedNode kPeriods[] = {{IDS_NODE_LAST_DAY, 11, 1}, {IDS_NODE_LAST_WEEK, 12, 2}, {IDS_NODE_LAST_MONTH, 13, 3}};

// Must match the 14 subtracted in CategoryTreeImage; icon number 3 becomes image 17, the video
// folder.
constexpr int kCategoryImageBase = 14;

// Items must already be in the tree, because setExpanded has no effect on a detached item.
void ExpandAll(QTreeWidgetItem* item) {
  item->setExpanded(true);
  for (int i = 0; i < item->childCount(); ++i) ExpandAll(item->child(i));
}

}  // namespace

// The order matters: the tree is built before its signals are connected, so filling it changes no
// list view. The all node is then chosen and applied explicitly, which sets a view even if it was
// already current and no signal came. The saved selection is restored last and replaces that
// default only if its node is found.
CDownloadView::CDownloadView(CListService& list, CDownloadListStore& store, QWidget* parent)
    : QWidget(parent), list_(list), store_(store) {
  setObjectName(QStringLiteral("CDownloadView"));
  tree_ = new CZVDownloadTree(this);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(tree_);
  Build();
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnCurrentChanged(item); });
  connect(tree_, &CZVDownloadTree::downloadsDropped, this, [this](const std::vector<uint32_t>& ids, uint32_t cat) {
    emit downloadsDropped(QVector<uint32_t>(ids.begin(), ids.end()), cat);
  });
  connect(tree_, &QWidget::customContextMenuRequested, this, &CDownloadView::ShowContextMenu);
  tree_->setCurrentItem(all_);
  OnCurrentChanged(all_);
  RestoreSelectionState();
}

// The tree is a child widget, destroyed only after this body has run, so its current item can
// still be read here.
CDownloadView::~CDownloadView() { SaveSelectionState(); }

// A null parent makes a top-level node. The text id is kept under Qt::UserRole so that
// RetranslateUi can fetch the caption again. These nodes get no drop flag, unlike category nodes.
QTreeWidgetItem* CDownloadView::MakeNode(QTreeWidgetItem* parent, uint32_t textId, int image, int32_t kind,
                                         int32_t value) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
  item->setText(0, UiText(textId));
  item->setIcon(0, CategoryTreeImage(image));
  item->setData(0, Role::KindRole, kind);
  item->setData(0, Role::ValueRole, value);
  item->setData(0, Qt::UserRole, textId);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

QTreeWidgetItem* CDownloadView::MakeCategoryNode(QTreeWidgetItem* parent, uint32_t id, const std::string& name,
                                                 uint32_t icon) {
  auto* item = new QTreeWidgetItem(parent);
  item->setText(0, QString::fromStdString(name));
  item->setIcon(0, CategoryTreeImage(kCategoryImageBase + static_cast<int>(icon)));
  item->setData(0, Role::KindRole, kKindCategory);
  item->setData(0, Role::ValueRole, id);
  item->setData(0, Role::CategoryNodeRole, true);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
  return item;
}

// Clearing deletes every item, so the three branch pointers are stale until they are assigned
// again below. categories_ must be set before AddCategories, which hangs its nodes on it.
void CDownloadView::Build() {
  tree_->clear();
  all_ = MakeNode(nullptr, IDS_NODE_ALL, 0, kKindState, kSelAll);
  QTreeWidgetItem* unfinished = MakeNode(all_, kUnfinished.text, kUnfinished.image, kKindState, kUnfinished.value);
  for (const FixedNode& n : kStates) MakeNode(unfinished, n.text, n.image, kKindState, n.value);
  MakeNode(all_, kCompleted.text, kCompleted.image, kKindState, kCompleted.value);
  categories_ = MakeNode(nullptr, IDS_NODE_CATEGORIES, 9, kKindCategory, kCategoryRoot);
  AddCategories();
  periods_ = MakeNode(nullptr, IDS_NODE_FINISHED, 10, kKindPeriod, 0);
  for (const FixedNode& n : kPeriods) MakeNode(periods_, n.text, n.image, kKindPeriod, n.value);
  ExpandAll(all_);
  ExpandAll(categories_);
  ExpandAll(periods_);
}

// The hash holds pointers into the local vector, which must stay unchanged until the loop ends. If
// an id occurs twice, the first record wins.
void CDownloadView::AddCategories() {
  const std::vector<CategoryRecord> all = store_.GetCategories();
  QHash<uint32_t, const CategoryRecord*> byId;
  for (const CategoryRecord& c : all) {
    if (!byId.contains(c.CATEGORYID)) byId.insert(c.CATEGORYID, &c);
  }
  QHash<uint32_t, QTreeWidgetItem*> nodes;
  nodes.insert(kCategoryRoot, categories_);
  for (const CategoryPlace& p : OrderCategories(all)) {
    const CategoryRecord* c = byId.value(p.id);
    if (c == nullptr) continue;
    // A parent is found only if its node was made earlier in this loop; otherwise the category
    // lands directly under the root node.
    nodes.insert(p.id, MakeCategoryNode(nodes.value(p.parent, categories_), p.id, c->Name, c->IconID));
  }
}

void CDownloadView::ReloadCategories() {
  // Read before the nodes are deleted, since deletion can move the current item and the choice
  // would be lost. If the category no longer exists afterwards, the root node is selected instead.
  const uint32_t selected = SelectedCategory();
  const bool inCategories = SelectedKind() == kKindCategory;
  while (categories_->childCount() > 0) delete categories_->takeChild(0);
  AddCategories();
  ExpandAll(categories_);
  if (inCategories && selected != 0 && !SelectNode(kKindCategory, static_cast<int32_t>(selected)))
    tree_->setCurrentItem(categories_);
}

// The start node itself is tested too, so a search for the root category succeeds. Both kind and
// value must match, as values repeat between kinds.
QTreeWidgetItem* CDownloadView::FindNode(QTreeWidgetItem* from, int32_t kind, int32_t value) const {
  if (from == nullptr) return nullptr;
  // Iterative depth-first search: the tree holds no loops, but keep the
  // search independent of the tree's depth.
  std::vector<QTreeWidgetItem*> stack{from};
  while (!stack.empty()) {
    QTreeWidgetItem* n = stack.back();
    stack.pop_back();
    if (n->data(0, Role::KindRole).toInt() == kind && n->data(0, Role::ValueRole).toInt() == value) return n;
    // Pushed in reverse so that the first child is popped first: for children A and B, B goes in
    // before A and A is visited next. The result is the first match in display order.
    for (int i = n->childCount() - 1; i >= 0; --i) stack.push_back(n->child(i));
  }
  return nullptr;
}

// Making the node current raises the tree's signal, so a successful call also switches the list
// through OnCurrentChanged. On failure the present selection stays.
bool CDownloadView::SelectNode(int32_t kind, int32_t value) {
  QTreeWidgetItem* from = kind == kKindCategory ? categories_ : kind == kKindPeriod ? periods_ : all_;
  QTreeWidgetItem* n = FindNode(from, kind, value);
  if (n == nullptr) return false;
  tree_->setCurrentItem(n);
  tree_->scrollToItem(n);
  return true;
}

QTreeWidgetItem* CDownloadView::FindCategoryNode(uint32_t id) const {
  if (id == kCategoryRoot) return categories_;
  return FindNode(categories_, kKindCategory, static_cast<int32_t>(id));
}

// With no current item, the kind reads as a state and the value as 0.
int32_t CDownloadView::SelectedKind() const {
  const QTreeWidgetItem* n = tree_->currentItem();
  return n ? n->data(0, Role::KindRole).toInt() : kKindState;
}

int32_t CDownloadView::SelectedValue() const {
  const QTreeWidgetItem* n = tree_->currentItem();
  return n ? n->data(0, Role::ValueRole).toInt() : 0;
}

// Returns 0 when the current node is no category.
uint32_t CDownloadView::SelectedCategory() const {
  return SelectedKind() == kKindCategory ? static_cast<uint32_t>(SelectedValue()) : 0;
}

void CDownloadView::OnCurrentChanged(QTreeWidgetItem* item) {
  // Feedback selections during a drag choose no list.
  if (item == nullptr || tree_->Dragging()) return;
  const int32_t kind = item->data(0, Role::KindRole).toInt();
  const int32_t value = item->data(0, Role::ValueRole).toInt();
  list_.SetView(kind, value, false);
  const bool category = kind == kKindCategory;
  const bool realCategory = category && item != categories_;
  // A category is added under any category node, the root included; the
  // root itself cannot be deleted or edited.
  categoryCommands_[0] = category;
  categoryCommands_[1] = realCategory;
  categoryCommands_[2] = realCategory;
  categoryCommands_[3] = realCategory;
  emit commandFlagsChanged();
}

// Ties command ids to the slots that OnCurrentChanged fills; both must keep the same order.
bool CDownloadView::IsCommandEnabled(uint32_t id) const {
  switch (id) {
    case ID_CATEGORY_ADD: return categoryCommands_[0];
    case ID_CATEGORY_DELETE: return categoryCommands_[1];
    case ID_CATEGORY_PROPERTIES: return categoryCommands_[2];
    case ID_CATEGORY_OPEN_FOLDER: return categoryCommands_[3];
    default: return false;
  }
}

// Refuses an id that already has a node or that the store cannot deliver. A category whose parent
// has no node goes under the root.
bool CDownloadView::AddCategoryNode(uint32_t id) {
  CategoryRecord c;
  if (FindCategoryNode(id) != nullptr || !store_.GetCategory(id, c)) return false;
  QTreeWidgetItem* parent = FindCategoryNode(c.ParentID);
  if (parent == nullptr) parent = categories_;
  QTreeWidgetItem* n = MakeCategoryNode(parent, id, c.Name, c.IconID);
  // Opens every ancestor, since one closed level would keep the new node hidden.
  for (QTreeWidgetItem* p = parent; p != nullptr; p = p->parent()) p->setExpanded(true);
  tree_->scrollToItem(n);
  return true;
}

bool CDownloadView::RemoveCategoryNode(uint32_t id) {
  QTreeWidgetItem* n = FindCategoryNode(id);
  if (n == nullptr || n == categories_) return false;
  QTreeWidgetItem* parent = n->parent() ? n->parent() : categories_;
  const bool wasCurrent = tree_->currentItem() == n;
  // The list keeps what it shows until another node is chosen: no view
  // change while the node goes.
  const QSignalBlocker block(tree_);
  // Detached first, because deleting an item deletes its children with it.
  const QList<QTreeWidgetItem*> kids = n->takeChildren();
  // The children take the removed node's place. With A, n, B and children x, y, the row becomes A,
  // x, y, n, B; n has moved from 1 to 3, so its index is looked up again before it is taken out.
  parent->insertChildren(parent->indexOfChild(n), kids);
  delete parent->takeChild(parent->indexOfChild(n));
  // Taking items out of the tree loses their expanded state.
  for (QTreeWidgetItem* k : kids) ExpandAll(k);
  // Qt may have moved the current item to a neighbour, which would highlight a node whose
  // downloads the list does not show.
  if (wasCurrent) tree_->setCurrentItem(nullptr);
  return true;
}

// Refreshes only caption and icon; the node stays under its present parent.
bool CDownloadView::UpdateCategoryNode(uint32_t id) {
  QTreeWidgetItem* n = FindCategoryNode(id);
  CategoryRecord c;
  if (n == nullptr || n == categories_ || !store_.GetCategory(id, c)) return false;
  n->setText(0, QString::fromStdString(c.Name));
  n->setIcon(0, CategoryTreeImage(kCategoryImageBase + static_cast<int>(c.IconID)));
  return true;
}

// A given confirm function replaces the message box. The store is changed first, and the node goes
// only after that succeeded; on failure the branch is reloaded to show what the store holds.
bool CDownloadView::DeleteSelectedCategory(std::function<bool(const std::string&)> confirm) {
  const uint32_t id = SelectedCategory();
  if (id == 0 || id == kCategoryRoot) return false;
  CategoryRecord c;
  if (!store_.GetCategory(id, c)) return false;
  const bool yes = confirm ? confirm(c.Name)
                           : QMessageBox::question(this, UiText(IDS_PANE_DOWNLOADS),
                                                   UiText(IDS_CONFIRM_DELETE_CATEGORY)
                                                       .replace(QStringLiteral("%s"), QString::fromStdString(c.Name))) ==
                                 QMessageBox::Yes;
  if (!yes) return false;
  if (!store_.DeleteCategory(id)) {
    QMessageBox::warning(this, UiText(IDS_PANE_DOWNLOADS), UiText(IDS_CATEGORY_OP_DELETE_FAILED));
    ReloadCategories();
    return false;
  }
  RemoveCategoryNode(id);
  // The tree's signals were blocked during the removal, so OnCurrentChanged did not run and the
  // delete flag is cleared by hand.
  categoryCommands_[1] = false;
  emit commandFlagsChanged();
  return true;
}

void CDownloadView::ShowContextMenu(const QPoint& pos) {
  QTreeWidgetItem* n = tree_->itemAt(pos);
  if (n == nullptr || n->data(0, Role::KindRole).toInt() != kKindCategory) return;
  // Selecting the clicked node first updates the command flags, which the loop below reads to
  // enable the entries.
  tree_->setCurrentItem(n);
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("menu168"));
  bool first = true;
  for (const zv::menus::Item& it : zv::menus::MenuItems(zv::menus::kCategoryMenu)) {
    if (it.kind == zv::menus::Kind::Separator) menu.addSeparator();
    if (it.kind != zv::menus::Kind::Command) continue;
    const uint32_t id = it.id;
    QAction* a = menu.addAction(CommandCaption(id));
    a->setObjectName(QString::number(id));
    a->setEnabled(IsCommandEnabled(id));
    connect(a, &QAction::triggered, this, [this, id] { emit commandRequested(id); });
    // The first command becomes the default entry; separators do not count.
    if (first) menu.setDefaultAction(a);
    first = false;
  }
  menu.exec(tree_->viewport()->mapToGlobal(pos));
}

void CDownloadView::RetranslateUi() {
  QTreeWidgetItemIterator it(tree_);
  for (; *it; ++it) {
    // Category nodes store no text id, so this reads 0 and their own names are kept.
    const uint32_t textId = (*it)->data(0, Qt::UserRole).toUInt();
    if (textId != 0) (*it)->setText(0, UiText(textId));
  }
}

void CDownloadView::SaveSelectionState() {
  auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser, kMainFrameProfileKey, true);
  if (!key) return;
  const uint32_t words[2] = {static_cast<uint32_t>(SelectedKind()), static_cast<uint32_t>(SelectedValue())};
  std::vector<uint8_t> bytes(8);
  for (int w = 0; w < 2; ++w) {
    // Lowest byte first, kind before value: a value of 260 is stored as 04 01 00 00.
    for (int k = 0; k < 4; ++k) bytes[w * 4 + k] = static_cast<uint8_t>(words[w] >> (8 * k));
  }
  key->SetValue(kSelectionStateValue, platform::RegValue::FromBinary(bytes));
}

void CDownloadView::RestoreSelectionState() {
  auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser, kMainFrameProfileKey, false);
  platform::RegValue v;
  if (!key || !key->QueryValue(kSelectionStateValue, v) || v.data.size() != 8) return;
  uint32_t words[2] = {0, 0};
  for (int w = 0; w < 2; ++w) {
    // The cast comes before the shift, as a byte of 128 or more shifted by 24 would not fit a
    // signed int.
    for (int k = 0; k < 4; ++k) words[w] |= static_cast<uint32_t>(v.data[w * 4 + k]) << (8 * k);
  }
  const int32_t kind = static_cast<int32_t>(words[0]);
  // SelectNode would search the state branch for an unknown kind, so it is rejected here.
  if (kind != kKindState && kind != kKindCategory && kind != kKindPeriod) return;
  SelectNode(kind, static_cast<int32_t>(words[1]));
}
