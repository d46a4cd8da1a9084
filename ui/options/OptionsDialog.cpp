/*
 * Values travel in a loop through pages_: FillPages reads them from the settings, LoadPages hands
 * them to the page widgets, Store collects them again and ApplyOptions checks and writes them. A
 * page's changed signal enables Apply, so code that loads a page blocks that signal first. OK is
 * Apply followed by closing, and closes nothing when Apply is refused.
 */
#include "ui/options/OptionsDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "foundation/StringTable.h"
#include "translations/StringIds.h"
#include "ui/options/OptionsPageWidgets.h"

namespace zvui {

// The argument is moved into options_, so the body must read options_ and not the emptied
// parameter.
COptionsDialog::COptionsDialog(Options options, QWidget* parent) : QDialog(parent), options_(std::move(options)) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(UiText(IDS_OPT_TITLE));
  tree_ = new QListWidget(this);
  tree_->setObjectName("1010");
  stack_ = new QStackedWidget(this);
  // In the order of the list.
  pageWidgets_ = {new CGeneralOptionsDialog(this),   new CURLCatcherOptionsDialog(this),
                  new CConnectionOptionsDialog(this), new CProxyOptionsDialog(this),
                  new CPasswordsOptionsDialog(this),
                  new CCompletionOptionsDialog(options_.removeCompleted, this),
                  new CCategoryOptionsDialog(this),   new CSchedulerOptionsDialog(this),
                  new CSoundsOptionsDialog(this),     new CColoursOptionsDialog(this)};
  // List entry and stack page are added in the same pass, which makes a list row equal to its
  // stack index. The connection between them below and ShowPage depend on that.
  for (COptionsPage* page : pageWidgets_) {
    tree_->addItem(UiText(page->CaptionId()));
    stack_->addWidget(page);
    connect(page, &COptionsPage::changed, this, [this] { apply_->setEnabled(true); });
  }
  // Measured after the entries are in, because the hint comes from their texts.
  tree_->setFixedWidth(tree_->sizeHintForColumn(0) + 24);
  connect(tree_, &QListWidget::currentRowChanged, stack_, &QStackedWidget::setCurrentIndex);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("1");
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("2");
  apply_ = buttons->addButton(UiText(IDS_OPT_APPLY), QDialogButtonBox::ApplyRole);
  apply_->setObjectName("1034");
  auto* restore = buttons->addButton(UiText(IDS_OPT_RESTORE_DEFAULTS), QDialogButtonBox::ResetRole);
  restore->setObjectName("1011");
  // Push buttons in a QDialog are auto-default, so Enter on a focused one would press it. This
  // works together with keyPressEvent.
  for (QPushButton* b : buttons->findChildren<QPushButton*>()) b->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &COptionsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  connect(restore, &QPushButton::clicked, this, [this] {
    const bool yes = options_.confirmRestoreDefaults
                         ? options_.confirmRestoreDefaults()
                         : QMessageBox::question(this, windowTitle(), UiText(IDS_CONFIRM_RESTORE_DEFAULTS)) ==
                               QMessageBox::Yes;
    if (yes) RestoreDefaults();
  });

  auto* body = new QHBoxLayout;
  body->addWidget(tree_);
  body->addSpacing(15);
  body->addWidget(stack_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(buttons);

  // Both pointers are dereferenced here, so the caller must supply them.
  pages_ = FillPages(*options_.services.settings, *options_.services.store);
  LoadPages();
  tree_->setCurrentRow(0);
}

void COptionsDialog::LoadPages() {
  for (COptionsPage* page : pageWidgets_) {
    // Blocks what the page itself emits, so loading does not enable Apply. The widgets inside
    // still signal, and the pages' own handlers keep running.
    QSignalBlocker block(page);
    page->Load(pages_);
  }
  apply_->setEnabled(false);
}

COptionsPage* COptionsDialog::Page(uint32_t pageNumber) const {
  for (COptionsPage* page : pageWidgets_) {
    if (page->PageNumber() == pageNumber) return page;
  }
  return nullptr;
}

// The cast holds because the stack is given nothing but option pages.
COptionsPage* COptionsDialog::CurrentPage() const { return static_cast<COptionsPage*>(stack_->currentWidget()); }

void COptionsDialog::ShowPage(uint32_t pageNumber) {
  for (size_t i = 0; i < pageWidgets_.size(); ++i) {
    if (pageWidgets_[i]->PageNumber() == pageNumber) tree_->setCurrentRow(static_cast<int>(i));
  }
}

bool COptionsDialog::Apply() {
  apply_->setEnabled(false);
  // Pages never opened are stored too. That works because the constructor loaded them all.
  for (COptionsPage* page : pageWidgets_) page->Store(pages_);
  const ApplyOutcome out = ApplyOptions(pages_, options_.services);
  if (!out.ok) {
    ShowPage(out.failedPage);
    // The checks trimmed or committed nothing the user must lose: show the
    // page as it stands.
    if (COptionsPage* page = Page(out.failedPage)) {
      QSignalBlocker block(page);
      page->Load(pages_);
    }
    if (options_.showRefusal) {
      options_.showRefusal(out.message);
    } else {
      QMessageBox::warning(this, windowTitle(), QString::fromStdString(out.message));
    }
    // The refused edits are still pending, so the user can correct them and try again.
    apply_->setEnabled(true);
    return false;
  }
  // Shows pages_ as it stands after the pass and leaves Apply disabled.
  LoadPages();
  return true;
}

void COptionsDialog::RestoreDefaults() {
  // Unsaved edits are collected first, so DefaultPages starts from what is on screen and not from
  // the last load.
  for (COptionsPage* page : pageWidgets_) page->Store(pages_);
  pages_ = DefaultPages(pages_);
  LoadPages();
  // The defaults are not written yet: Apply or OK takes them.
  apply_->setEnabled(true);
}

void COptionsDialog::accept() {
  if (Apply()) QDialog::accept();
}

void COptionsDialog::keyPressEvent(QKeyEvent* event) {
  // Enter neither applies nor closes.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Taking the event here keeps it from QDialog, which would press a default button. Other keys
    // go on to the base class, so Escape still rejects.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace zvui
