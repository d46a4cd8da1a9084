/*
 * Counts down on a repeating timer and closes as accepted when the count ends or OK is pressed, or
 * as rejected on Cancel. The count itself is kept by CShutdownCountdown; the timer only drives it,
 * and the OK caption is read back from it after each tick.
 */
#include "ui/completion/ShutdownComputer.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/StringTable.h"
#include "translations/StringIds.h"

namespace zvui {

CShutdownComputer::CShutdownComputer(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(QString::fromStdString(ZvString(IDS_SHUTDOWN_TITLE)));
  text_ = new QLabel(QString::fromStdString(ZvString(IDS_SHUTDOWN_TEXT)), this);
  text_->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QString::fromStdString(countdown_.OkCaption()), QDialogButtonBox::AcceptRole);
  ok_->setObjectName("1");
  cancel_ = buttons->addButton(QString::fromStdString(ZvString(IDS_SHUTDOWN_CANCEL)), QDialogButtonBox::RejectRole);
  cancel_->setObjectName("2");
  // Return then presses Cancel, so a stray key keeps the computer on.
  cancel_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(buttons);
  timer_ = new QTimer(this);
  timer_->setInterval(CShutdownCountdown::kTickMs);
  connect(timer_, &QTimer::timeout, this, &CShutdownComputer::Tick);
  timer_->start();
}

void CShutdownComputer::Tick() {
  // True means the count has run out. The timer is stopped before closing so that no later tick
  // can accept a second time.
  if (countdown_.Tick()) {
    timer_->stop();
    accept();
    return;
  }
  ok_->setText(QString::fromStdString(countdown_.OkCaption()));
}

}  // namespace zvui
