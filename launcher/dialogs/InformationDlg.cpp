/*
 * Shows a fixed notice of two text lines above a drawn picture of the option to enable, closed
 * with OK. Everything is set up in the constructor, and the dialog returns no data.
 */
#include "launcher/dialogs/InformationDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "launcher/dialogs/Artwork.h"

namespace zvl {

CInformationDlg::CInformationDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Zelvo Download Manager"));
  setWindowIcon(ProgramIcon());
  // Because the size cannot grow, the texts below wrap; the 360-pixel-wide picture fits inside the
  // 420.
  setFixedSize(420, 236);  // 280 x 145 dialog units
  auto* layout = new QVBoxLayout(this);
  auto* first = new QLabel(QStringLiteral("You will need to enable \"Options >> URLCatcher >> Integrate with Firefox\""), this);
  auto* second = new QLabel(QStringLiteral("as shown below to enjoy the \"One-Click\" video download feature."), this);
  first->setWordWrap(true);
  second->setWordWrap(true);
  layout->addWidget(first);
  layout->addWidget(second);
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("216"));
  picture->setPixmap(OptionsPagePicture());
  picture->setAlignment(Qt::AlignCenter);
  // The stretch of 1 gives spare height to the picture, keeping the texts at the top and the
  // button at the bottom.
  layout->addWidget(picture, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace zvl
