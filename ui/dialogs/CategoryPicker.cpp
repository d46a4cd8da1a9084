/*
 * Fills a combo box with the store's category tree and turns each choice into a category id and a
 * target folder, sent out through chosen. The ids live in the box as item data, so Selected reads
 * them back and Announce works out the folder. Menu commands pass through RunCommand to AddOrEdit
 * or Delete, which write to the store, broadcast through CCategoryNotices, rebuild the box and
 * announce the new choice, in that order. EditCategory is a free function, so an add or edit can
 * also run without a picker.
 */
#include "ui/dialogs/CategoryPicker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "app/AddDownload.h"
#include "downloadlist/DownloadListStore.h"
#include "foundation/URLString.h"
#include "translations/StringIds.h"
#include "ui/categories/CategoryIcons.h"
#include "ui/dialogs/AddCategoryDialog.h"
#include "ui/dialogs/DialogKit.h"

namespace zvui {

namespace {
constexpr int kCategoryImageBase = 14;

// Both ends count: 2 and 5 have their names locked in the editor, 1 and 6 do not.
bool IsDefaultCategory(uint32_t id) { return id >= 2 && id <= 5; }

// A space goes in front of every entry but the first: "zip", "rar" gives "zip rar", and an empty
// list gives an empty string.
std::string JoinExts(const std::vector<std::string>& exts) {
  std::string out;
  for (const std::string& e : exts) out += (out.empty() ? "" : " ") + e;
  return out;
}
}  // namespace

// The store is held by reference and must outlive the picker. The download folder comes as a
// callback, asked again at each use, so a changed setting is picked up without a rebuild.
CCategoryPicker::CCategoryPicker(CDownloadListStore& store, std::function<std::string()> downloadDir, QWidget* parent)
    : QWidget(parent), store_(store), downloadDir_(std::move(downloadDir)) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  box_ = new QComboBox(this);
  box_->setObjectName("1028");
  button_ = new QPushButton(QStringLiteral("…"), this);
  button_->setObjectName("1029");
  h->addWidget(box_, 1);
  h->addWidget(button_);
  Rebuild();
  // activated fires only when the user picks an entry, not on setCurrentIndex, which is why
  // Select, AddOrEdit and Delete call Announce themselves.
  connect(box_, &QComboBox::activated, this, [this] { Announce(); });
  connect(button_, &QPushButton::clicked, this, &CCategoryPicker::ShowMenu);
}

// Refills the box and restores the selection by id, since positions shift when categories come or
// go. An id that is gone falls back to the empty entry. Nothing is announced here; that is left to
// the caller.
void CCategoryPicker::Rebuild() {
  const uint32_t keep = Selected();
  // Clearing and refilling move the current index several times; blocking keeps those passing
  // states from listeners.
  box_->blockSignals(true);
  box_->clear();
  box_->addItem(QString(), 0u);
  std::function<void(uint32_t, int)> walk = [&](uint32_t parent, int depth) {
    for (const CategoryRecord& c : store_.GetSubCategories(parent)) {
      box_->addItem(CategoryTreeImage(kCategoryImageBase + static_cast<int>(c.IconID)),
                    QString(depth * 2, ' ') + Qs(c.Name), c.CATEGORYID);
      // Levels 0 to 32 are listed and deeper ones are left out, so a loop in the parent links
      // cannot recurse without end.
      if (depth < 32) walk(c.CATEGORYID, depth + 1);
    }
  };
  walk(kCategoryRoot, 0);
  int at = box_->findData(keep);
  box_->setCurrentIndex(at < 0 ? 0 : at);
  box_->blockSignals(false);
}

uint32_t CCategoryPicker::Selected() const {
  if (box_->count() == 0 || box_->currentIndex() < 0) return 0;
  return box_->currentData().toUInt();
}

void CCategoryPicker::Select(uint32_t id) {
  int at = id == 0 ? 0 : box_->findData(id);
  box_->setCurrentIndex(at < 0 ? 0 : at);
  Announce();
}

// A name without a dot has no extension to match, so it goes straight to the empty entry without a
// lookup.
void CCategoryPicker::SelectForFileName(const std::string& fileName) {
  uint32_t id = 0;
  if (fileName.find('.') != std::string::npos) id = app::CategoryForName(store_, fileName);
  Select(id);
}

// Starts from the download folder and replaces it only when the category can be read and has a
// folder of its own. A category with an empty Dir therefore announces its id together with the
// download folder.
void CCategoryPicker::Announce() {
  const uint32_t id = Selected();
  std::string folder = downloadDir_ ? downloadDir_() : std::string();
  CategoryRecord c;
  if (id != 0 && store_.GetCategory(id, c) == 1 && !c.Dir.empty()) folder = c.Dir;
  emit chosen(id, Qs(folder));
}

void CCategoryPicker::ShowMenu() {
  QMenu menu(this);
  const bool selected = Selected() != 0;
  auto add = [&](uint32_t id, bool enabled) {
    QAction* a = menu.addAction(CommandCaption(id));
    a->setObjectName(QString::number(id));
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
  };
  add(ID_CATEGORY_ADD, true);
  add(ID_CATEGORY_PROPERTIES, selected);
  add(ID_CATEGORY_DELETE, selected);
  add(ID_CATEGORY_OPEN_FOLDER, false);
  menu.exec(button_->mapToGlobal(QPoint(0, button_->height())));
}

// The selection is checked again here because this is public and can be called without the menu's
// greyed entries in the way.
void CCategoryPicker::RunCommand(uint32_t id) {
  if (id == ID_CATEGORY_ADD)
    AddOrEdit(false);
  else if (id == ID_CATEGORY_PROPERTIES && Selected() != 0)
    AddOrEdit(true);
  else if (id == ID_CATEGORY_DELETE && Selected() != 0)
    Delete();
}

// Created on first use and never deleted, so it is still there while other static objects are
// being destroyed at exit.
CCategoryNotices& CCategoryNotices::Instance() {
  static CCategoryNotices* notices = new CCategoryNotices;
  return *notices;
}

// The status starts as kCancelled and changes only on a failure or a completed save. An edit whose
// record cannot be read fails before any dialog opens.
CategoryEditOutcome EditCategory(QWidget* parent, CDownloadListStore& store, uint32_t selected, bool edit,
                                 const std::string& downloadDir, const CategoryEditor& editor) {
  CategoryEditOutcome out;
  CategoryRecord current;
  const bool haveCurrent = selected != 0 && store.GetCategory(selected, current) == 1;
  if (edit && !haveCurrent) {
    out.status = CategoryEditOutcome::kReadFailed;
    return out;
  }
  CAddCategoryDialog::Inputs in;
  in.downloadDir = downloadDir;
  in.categories = store.GetCategories();
  if (edit) {
    in.id = current.CATEGORYID;
    in.name = current.Name;
    in.folder = current.Dir;
    in.icon = current.IconID;
    in.extensions = JoinExts(current.FileExt);
    in.nameReadOnly = IsDefaultCategory(current.CATEGORYID);
  } else if (haveCurrent) {
    // A new category takes over just the folder of the selected one; its name, icon and extensions
    // keep the defaults of Inputs.
    in.folder = current.Dir;
  }
  bool ok = false;
  if (editor) {
    ok = editor(in, out.values);
  } else {
    CAddCategoryDialog dialog(in, parent);
    ok = dialog.exec() == QDialog::Accepted;
    out.values = dialog.Values();
  }
  if (!ok) return out;
  const CAddCategoryDialog::Result& r = out.values;
  int done = 0;
  if (edit) {
    out.id = current.CATEGORYID;
    done = store.UpdateCategory(current.CATEGORYID, r.name, r.folder, r.icon, r.extensions);
  } else {
    // The parent is the selected category only if its record was read; with nothing selected, or
    // an id the store does not know, the new one goes under the root.
    done = store.AddCategory(haveCurrent ? selected : kCategoryRoot, out.id, r.name, r.folder, r.icon, r.extensions);
  }
  if (done != 1) {
    out.status = CategoryEditOutcome::kSaveFailed;
    return out;
  }
  // Listeners are told only after the store has accepted the change, so they can read the new
  // state from it at once.
  out.status = CategoryEditOutcome::kDone;
  if (edit)
    emit CCategoryNotices::Instance().changed(out.id);
  else
    emit CCategoryNotices::Instance().added(out.id);
  return out;
}

void CCategoryPicker::AddOrEdit(bool edit) {
  const CategoryEditOutcome out =
      EditCategory(this, store_, Selected(), edit, downloadDir_ ? downloadDir_() : std::string(), editor);
  if (out.status == CategoryEditOutcome::kReadFailed) {
    ShowMessage(this, DlgText(IDS_CATEGORY_READ_FAILED));
    return;
  }
  if (out.status == CategoryEditOutcome::kSaveFailed) {
    ShowMessage(this, DlgText(IDS_CATEGORY_ADD_FAILED));
    return;
  }
  if (out.status != CategoryEditOutcome::kDone) return;
  Rebuild();
  // Selected by name, as the box is filled from the store again.
  for (int i = 1; i < box_->count(); ++i) {
    if (box_->itemText(i).trimmed() == Qs(out.values.name)) {
      box_->setCurrentIndex(i);
      break;
    }
  }
  Announce();
}

// The record is read before the question because its name goes into the text, and its id is kept
// for the deletion and the notice.
void CCategoryPicker::Delete() {
  CategoryRecord c;
  if (store_.GetCategory(Selected(), c) != 1) {
    ShowMessage(this, DlgText(IDS_CATEGORY_READ_FAILED));
    return;
  }
  QString q = DlgText(IDS_CONFIRM_DELETE_CATEGORY);
  q.replace(QStringLiteral("%s"), Qs(c.Name));
  if (!AskYesNo(this, q)) return;
  if (store_.DeleteCategory(c.CATEGORYID) != 1) {
    ShowMessage(this, DlgText(IDS_CATEGORY_DELETE_FAILED));
    return;
  }
  emit CCategoryNotices::Instance().removed(c.CATEGORYID);
  Rebuild();
  box_->setCurrentIndex(0);
  // With the empty entry selected this sends id 0 and the download folder, so the owner drops the
  // deleted category's folder.
  Announce();
}

}  // namespace zvui
