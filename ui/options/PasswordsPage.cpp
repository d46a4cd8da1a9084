#include <QLabel>
#include <QVBoxLayout>

#include "translations/StringIds.h"
#include "ui/dialogs/AccountDialogs.h"
#include "ui/options/OptionsPageWidgets.h"

namespace zvui {

CPasswordsOptionsDialog::CPasswordsOptionsDialog(QWidget* parent)
    : COptionsPage(kPagePasswords, IDS_OPT_PAGE_PASSWORDS, parent) {
  auto* note = Label(IDS_DLG_PASSWORDS_NOTE);
  note->setWordWrap(true);
  Grid()->addWidget(note, 0, 0);
  const int widths[3] = {225, 140, 80};
  accounts_ = new CAccountList("1055", widths, app::AccountStore{}, this);
  Grid()->addWidget(accounts_, 1, 0);
  Grid()->setRowStretch(1, 1);
}

// The list is the account table itself, filled when the page is made.
void CPasswordsOptionsDialog::Load(const OptionsPages&) { accounts_->Fill(); }
void CPasswordsOptionsDialog::Store(OptionsPages&) {}

}  // namespace zvui
