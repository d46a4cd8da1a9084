/*
 * One category at a time is shown, with its folder and extensions, while page_ holds them all.
 * Typing updates page_ on each edit, and picking another category first asks page_.Choose, which
 * may refuse because of a conflict. filling_ is set while code moves the combo box, so that the
 * handler takes only the user's own picks as choices.
 */
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include "translations/StringIds.h"
#include "ui/options/OptionsPageWidgets.h"

namespace zvui {

CCategoryOptionsDialog::CCategoryOptionsDialog(QWidget* parent)
    : COptionsPage(kPageCategories, IDS_OPT_PAGE_CATEGORIES, parent) {
  list_ = new QComboBox(this);
  list_->setObjectName("1028");
  folder_ = new QLineEdit(this);
  folder_->setObjectName("1177");
  extensions_ = new QLineEdit(this);
  extensions_->setObjectName("1267");
  folderLabel_ = new QLabel(this);
  folderLabel_->setObjectName("1265");
  extLabel_ = new QLabel(this);
  extLabel_->setObjectName("1266");
  QGridLayout* g = Grid();
  g->addWidget(Label(IDS_OPT_CATEGORY), 0, 0);
  g->addWidget(list_, 0, 1);
  g->addWidget(folderLabel_, 1, 0, 1, 2);
  g->addWidget(folder_, 2, 0, 1, 2);
  g->addWidget(extLabel_, 3, 0, 1, 2);
  g->addWidget(extensions_, 4, 0, 1, 2);
  // textEdited fires for typing but not for setText, so ShowCategory can fill the field without
  // the text coming back as an edit.
  connect(folder_, &QLineEdit::textEdited, this, [this](const QString& t) {
    page_.EditFolder(t.toStdString());
    emit changed();
  });
  connect(extensions_, &QLineEdit::textEdited, this, [this](const QString& t) {
    page_.EditExtensions(t.toStdString());
    emit changed();
  });
  connect(list_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (filling_ || index < 0) return;
    CategoryConflict conflict;
    if (!page_.Choose(static_cast<size_t>(index), &conflict)) {
      QMessageBox::warning(this, UiText(IDS_OPT_PAGE_CATEGORIES), QString::fromStdString(CategoryConflictMessage(conflict)));
      // On a refusal the box goes back to page_.shown. Without the flag, setCurrentIndex would
      // enter this handler again and call Choose a second time.
      filling_ = true;
      list_->setCurrentIndex(static_cast<int>(page_.shown));
      filling_ = false;
      return;
    }
    ShowCategory();
    extensions_->setFocus();
  });
}

void CCategoryOptionsDialog::ShowCategory() {
  folder_->setText(QString::fromStdString(page_.folderText));
  extensions_->setText(QString::fromStdString(page_.extensionText));
  QString name;
  // With no categories the index is out of range; the name then stays empty and the labels show a
  // bare pair of quotes.
  if (page_.shown < page_.categories.size()) name = QString::fromStdString(page_.categories[page_.shown].Name);
  const QString quoted = "\"" + name + "\"";
  folderLabel_->setText(UiText(IDS_CATPAGE_FOLDER_1) + quoted + UiText(IDS_CATPAGE_FOLDER_2));
  extLabel_->setText(UiText(IDS_CATPAGE_EXT_1) + quoted + UiText(IDS_CATPAGE_EXT_2));
}

void CCategoryOptionsDialog::Load(const OptionsPages& p) {
  // Clearing and refilling moves the current index, and the first item added becomes current by
  // itself. Unguarded, that would count as choosing category 0.
  filling_ = true;
  page_ = p.categories;
  list_->clear();
  for (const CategoryRecord& c : page_.categories) list_->addItem(QString::fromStdString(c.Name));
  list_->setCurrentIndex(static_cast<int>(page_.shown));
  filling_ = false;
  ShowCategory();
}

void CCategoryOptionsDialog::Store(OptionsPages& p) { p.categories = page_; }

}  // namespace zvui
