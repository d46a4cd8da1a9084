/*
 * Edits one category and hands the checked values back; storing them is left to the caller. While
 * the user types a name, the folder is kept in step with it until the folder no longer follows the
 * name. On OK the rules are checked first, then the folder is created if the user agrees, and only
 * then is the result filled and the dialog closed. A refusal at any stage keeps the dialog open
 * with its fields intact.
 */
#include "ui/dialogs/AddCategoryDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <sstream>

#include "platform/File.h"
#include "platform/Xdg.h"
#include "translations/StringIds.h"
#include "ui/categories/CategoryIcons.h"
#include "ui/dialogs/DialogKit.h"

namespace zvui {

namespace {
// The combo index and the stored icon count from 0; the image is this base plus the index, so icon
// 2 shows image 16.
constexpr int kCategoryImageBase = 14;

// Splits at white space and joins with single blanks: "  zip   rar " becomes "zip rar", and a text
// of blanks only becomes empty.
std::string TrimExtensions(const std::string& text) {
  std::istringstream words(text);
  std::string w, out;
  while (words >> w) out += (out.empty() ? "" : " ") + w;
  return out;
}
constexpr int kCategoryIcons = 5;
}  // namespace

CAddCategoryDialog::CAddCategoryDialog(Inputs in, QWidget* parent) : QDialog(parent), in_(std::move(in)) {
  setObjectName("169");
  setWindowTitle(DlgText(IDS_CATEGORY_DLG_TITLE));
  auto* v = new QVBoxLayout(this);
  v->addWidget(MakeBanner(this, IDS_CATEGORY_DLG_TITLE, IDS_CATEGORY_DLG_SUBTITLE));
  auto* form = new QFormLayout;
  v->addLayout(form);
  name_ = new QLineEdit(Qs(in_.name), this);
  name_->setObjectName("1014");
  name_->setReadOnly(in_.nameReadOnly);
  folder_ = new CFolderEdit("1082", this);
  exts_ = new QLineEdit(Qs(in_.extensions), this);
  exts_->setObjectName("1267");
  icon_ = new QComboBox(this);
  icon_->setObjectName("1089");
  for (int i = 0; i < kCategoryIcons; ++i) icon_->addItem(CategoryTreeImage(kCategoryImageBase + i), QString());
  // An icon number beyond the offered five falls back to the first; 4 is kept, 5 becomes 0.
  icon_->setCurrentIndex(in_.icon < kCategoryIcons ? static_cast<int>(in_.icon) : 0);
  preview_ = new QLabel(this);
  preview_->setObjectName("1090");
  preview_->setFixedSize(32, 32);
  form->addRow(DlgText(IDS_DLG_CAT_NAME), name_);
  form->addRow(DlgText(IDS_DLG_CAT_FOLDER), folder_);
  form->addRow(DlgText(IDS_DLG_CAT_EXTS), exts_);
  auto* iconRow = new QHBoxLayout;
  iconRow->addWidget(icon_);
  iconRow->addWidget(preview_);
  iconRow->addStretch(1);
  form->addRow(DlgText(IDS_DLG_CAT_ICON), iconRow);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  std::string folder = in_.folder.empty() ? in_.downloadDir : in_.folder;
  folder_->SetText(Qs(folder));
  // The name the folder currently follows. It starts empty for a new category, which is how the
  // handler below recognises the first typing.
  lastName_ = in_.name;
  auto showIcon = [this] { preview_->setPixmap(CategoryTreeImage(kCategoryImageBase + icon_->currentIndex()).pixmap(32, 32)); };
  showIcon();
  connect(icon_, &QComboBox::currentIndexChanged, this, showIcon);
  // While the folder follows the name, renaming renames the folder's last part.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Connected to textEdited, so only typing gets here, not a name set by code.
    const std::string now = Ss(text);
    const std::string folder = Ss(folder_->Edit()->text());
    std::string f = app::FolderForRenamed(folder, lastName_, now);
    // An unchanged folder means there was nothing to rename. The new name is still remembered, as
    // the next keystroke is compared against it.
    if (f == folder && !lastName_.empty()) {
      lastName_ = now;
      return;
    }
    if (lastName_.empty()) {
      // A new category: its folder starts as the download folder's child.
      std::string base = folder;
      // Only a folder still at its starting value gets the name appended; one the user has already
      // changed is kept. Trailing slashes go first, so "/data/" and "Music" give "/data/Music"
      // without a double slash.
      if (base == (in_.folder.empty() ? in_.downloadDir : in_.folder)) {
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        f = base + "/" + now;
      }
    }
    folder_->SetText(Qs(f));
    lastName_ = now;
  });
}

void CAddCategoryDialog::accept() {
  app::CategoryEdit edit;
  edit.id = in_.id;
  edit.name = Ss(name_->text());
  edit.folder = Ss(folder_->Text());
  edit.extensions = Ss(exts_->text());
  app::CategoryRefusal r = app::CheckCategoryEdit(edit, in_.categories);
  // This refusal needs a text put together from three pieces around the extension and the category
  // that already has it; the others are a single message.
  if (r.messageId == app::kIdsExtConflict1) {
    ShowMessage(this, DlgText(app::kIdsExtConflict1) + Qs(r.extension) + DlgText(app::kIdsExtConflict2) + Qs(r.otherCategory) +
        DlgText(app::kIdsExtConflict3));
    return;
  }
  if (r.messageId != 0) {
    ShowMessage(this, DlgText(r.messageId));
    return;
  }
  // Anything but 1 counts as no usable directory. After the attempt to create it the same test is
  // repeated, so the outcome is judged by what exists on disk.
  if (platform::IsDirectory(edit.folder) != 1) {
    if (!AskYesNo(this, DlgText(app::kIdsCategoryCreateFolder))) return;
    platform::MakeDirs(edit.folder);
    if (platform::IsDirectory(edit.folder) != 1) {
      ShowMessage(this, DlgText(app::kIdsCategoryFolderFailed));
      return;
    }
  }
  // Reached only when every check has passed, so Values() keeps its defaults after a refusal or
  // Cancel. The extensions are tidied here, while the rules above saw them as typed.
  result_.name = edit.name;
  result_.folder = edit.folder;
  result_.extensions = TrimExtensions(edit.extensions);
  result_.icon = static_cast<uint32_t>(icon_->currentIndex());
  QDialog::accept();
}

}  // namespace zvui
