/*
 * These are the settings for finished downloads: folder, notification, how long entries are kept,
 * virus check and shutdown. The page has no copy of the values: Load fills the widgets and Store
 * reads them back into the shared pages. The button that removes completed downloads stands apart,
 * as it acts at once through a callback and does not wait for Apply. UpdateEnabled greys the
 * fields whose box is unticked.
 */
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>

#include "translations/StringIds.h"
#include "ui/options/OptionsPageWidgets.h"

namespace zvui {

CCompletionOptionsDialog::CCompletionOptionsDialog(std::function<void()> removeCompleted, QWidget* parent)
    : COptionsPage(kPageCompletion, IDS_OPT_PAGE_COMPLETION, parent), removeCompleted_(std::move(removeCompleted)) {
  // Only typing reports a change through this connection, because setText does not fire
  // textEdited. The browse handlers therefore emit changed themselves.
  auto edit = [this](int id) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    connect(e, &QLineEdit::textEdited, this, &COptionsPage::changed);
    return e;
  };
  dir_ = edit(1250);
  updateDirs_ = Check(1251, IDS_OPT_UPDATE_CATEGORY_DIRS);
  notify_ = Check(1252, IDS_OPT_SHOW_NOTIFICATION);
  delay_ = Spin(1253, 0, 10);
  openOnClick_ = Check(1255, IDS_OPT_OPEN_ON_CLICK);
  days_ = Spin(1256, 0, 99);
  auto* removeNow = new QPushButton(UiText(IDS_OPT_REMOVE_COMPLETED), this);
  removeNow->setObjectName("1258");
  virus_ = Check(1259, IDS_OPT_VIRUS_CHECK);
  virusExe_ = edit(1260);
  virusParam_ = edit(1261);
  exitAfter_ = Check(1262, IDS_OPT_SHUTDOWN_ZELVO);
  powerOff_ = Check(1263, IDS_OPT_SHUTDOWN_COMPUTER);
  auto* browseDir = new QPushButton(UiText(IDS_OPT_BROWSE), this);
  auto* browseExe = new QPushButton(UiText(IDS_OPT_BROWSE), this);

  QGridLayout* g = Grid();
  // r is the current grid row. The increment sits on the last widget of a row, so a widget added
  // after it would land one row lower.
  int r = 0;
  g->addWidget(Label(IDS_OPT_DOWNLOAD_DIR), r, 0);
  g->addWidget(dir_, r, 1);
  g->addWidget(browseDir, r++, 2);
  g->addWidget(updateDirs_, r++, 1, 1, 2);
  g->addWidget(notify_, r++, 0, 1, 3);
  g->addWidget(Label(IDS_OPT_NOTIFICATION_DELAY), r, 0);
  g->addWidget(delay_, r++, 1);
  g->addWidget(openOnClick_, r++, 0, 1, 3);
  g->addWidget(Label(IDS_OPT_DAYS_TO_KEEP), r, 0);
  g->addWidget(days_, r, 1);
  g->addWidget(removeNow, r++, 2);
  g->addWidget(virus_, r++, 0, 1, 3);
  g->addWidget(Label(IDS_OPT_VIRUS_EXE), r, 0);
  g->addWidget(virusExe_, r, 1);
  g->addWidget(browseExe, r++, 2);
  g->addWidget(Label(IDS_OPT_VIRUS_PARAM), r, 0);
  g->addWidget(virusParam_, r++, 1, 1, 2);
  g->addWidget(exitAfter_, r++, 0, 1, 3);
  g->addWidget(powerOff_, r++, 0, 1, 3);

  connect(notify_, &QCheckBox::toggled, this, &CCompletionOptionsDialog::UpdateEnabled);
  connect(virus_, &QCheckBox::toggled, this, [this](bool on) {
    // Unticking empties the scanner's fields.
    if (!on) {
      // This also runs during Load when setChecked unticks the box, which is why Load fills the
      // two fields after it.
      virusExe_->clear();
      virusParam_->clear();
    }
    UpdateEnabled();
  });
  connect(browseDir, &QPushButton::clicked, this, [this] {
    const QString d = QFileDialog::getExistingDirectory(this, UiText(IDS_OPT_DOWNLOAD_DIR), dir_->text());
    // An empty result means the chooser was cancelled, and the old folder stays.
    if (!d.isEmpty()) {
      dir_->setText(d);
      emit changed();
    }
  });
  connect(browseExe, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, UiText(IDS_CHOOSE_FILE_TITLE), virusExe_->text());
    if (!f.isEmpty()) {
      virusExe_->setText(f);
      emit changed();
    }
  });
  connect(removeNow, &QPushButton::clicked, this, [this] {
    const auto answer = QMessageBox::question(this, UiText(IDS_OPT_PAGE_COMPLETION), UiText(IDS_CONFIRM_REMOVE_COMPLETED),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
    // No is the default answer. After Yes the removal happens immediately, so cancelling the
    // options dialog later does not undo it. An empty callback makes the button do nothing.
    if (answer == QMessageBox::Yes && removeCompleted_) removeCompleted_();
  });
}

void CCompletionOptionsDialog::UpdateEnabled() {
  delay_->setEnabled(notify_->isChecked());
  virusExe_->setEnabled(virus_->isChecked());
  virusParam_->setEnabled(virus_->isChecked());
}

void CCompletionOptionsDialog::Load(const OptionsPages& p) {
  const CompletionSettings& c = p.completion.values;
  dir_->setText(QString::fromStdString(c.DownloadDir));
  updateDirs_->setChecked(c.UpdateCategoryDownloadDirectories != 0);
  notify_->setChecked(c.ShowNotification != 0);
  // The spin box clamps to its range: a stored delay of 30 shows as 10, and the next Store writes
  // 10. The days below are held to 0 to 99 in the same way.
  delay_->setValue(static_cast<int>(c.NotificationShowDelay));
  openOnClick_->setChecked(c.NotificationOpenOnClick != 0);
  days_->setValue(static_cast<int>(c.DaysToKeep));
  // Must come before the two texts. If the box goes from ticked to unticked here, its handler
  // clears both fields, and texts set earlier would be lost.
  virus_->setChecked(c.VirusCheck != 0);
  virusExe_->setText(QString::fromStdString(c.VirusExe));
  virusParam_->setText(QString::fromStdString(c.VirusParam));
  exitAfter_->setChecked(c.ShutdownZelvo != 0);
  powerOff_->setChecked(c.ShutdownComputer != 0);
  // Needed even though the toggled handlers call it, since a box that already had the loaded state
  // emits nothing.
  UpdateEnabled();
}

void CCompletionOptionsDialog::Store(OptionsPages& p) {
  CompletionSettings& c = p.completion.values;
  c.DownloadDir = dir_->text().toStdString();
  c.UpdateCategoryDownloadDirectories = updateDirs_->isChecked() ? 1 : 0;
  c.ShowNotification = notify_->isChecked() ? 1 : 0;
  c.NotificationShowDelay = static_cast<uint32_t>(delay_->value());
  c.NotificationOpenOnClick = openOnClick_->isChecked() ? 1 : 0;
  c.DaysToKeep = static_cast<uint32_t>(days_->value());
  // Goes through the page's own method rather than setting the value directly. c refers to the
  // same values, so the texts written below land on top of whatever that call did.
  p.completion.SetVirusCheck(virus_->isChecked());
  // When the box is off its fields are empty, and they are not copied; VirusExe and VirusParam are
  // then left as SetVirusCheck leaves them.
  if (virus_->isChecked()) {
    c.VirusExe = virusExe_->text().toStdString();
    c.VirusParam = virusParam_->text().toStdString();
  }
  c.ShutdownZelvo = exitAfter_->isChecked() ? 1 : 0;
  c.ShutdownComputer = powerOff_->isChecked() ? 1 : 0;
}

}  // namespace zvui
