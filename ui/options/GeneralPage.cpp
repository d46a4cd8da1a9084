/*
 * Eighteen check boxes and three radio buttons mirror the general settings. Two parallel tables
 * drive the boxes: kTexts gives the caption and Fields the setting at the same index, so Load and
 * Store are plain loops. No copy is kept between them; the widgets hold the edits.
 */
#include <QGridLayout>
#include <QLabel>

#include "translations/StringIds.h"
#include "ui/options/OptionsPageWidgets.h"

namespace zvui {
namespace {

// Control ids 2000.. and their texts, in the order of the general group's
// values on the page.
constexpr uint32_t kTexts[18] = {
    IDS_OPT_LAUNCH_ON_STARTUP, IDS_OPT_START_MINIMIZED, IDS_OPT_AUTO_CHECK_UPDATE, IDS_OPT_CLOSE_HIDES,
    IDS_OPT_EXIT_PROMPT,       IDS_OPT_MINIMIZE_HIDES,  IDS_OPT_CUSTOMIZE_ENTRY,   IDS_OPT_SHRED,
    IDS_OPT_AUTO_RESUME,       IDS_OPT_ON_START_DL,     IDS_OPT_REDOWNLOAD_ASK,    IDS_OPT_STATUS_MINIMIZED,
    IDS_OPT_STATUS_CLOSE,      IDS_OPT_AUTO_CATEGORIZE, IDS_OPT_BATCH_NOTIFY,      IDS_OPT_LARGE_ICONS,
    IDS_OPT_DELETE_REMOVES_FILE, IDS_OPT_SHOW_STATUS,
};

// Entry i must match kTexts[i], or a box would change another box's setting. The pointers lead
// into g and are valid only while it lives. Being pointers, they let one table serve both reading
// and writing.
std::array<uint32_t*, 18> Fields(GeneralSettings& g) {
  return {&g.LaunchOnStartup, &g.StartMinimized, &g.AutoCheckUpdate, &g.XButtonBehaviour, &g.ExitPrompt,
          &g.MinimizeHides, &g.CustomizeEntry, &g.DeleteShredFile, &g.AutoResume, &g.OnStartDL, &g.ReDownload,
          &g.ShowDownloadStatusMinimized, &g.CloseDownloadStatusOnCompletion, &g.AutoCategorize, &g.BatchNotify,
          &g.LargeIcons, &g.DeleteRemovesFile, &g.ShowDownloadStatus};
}

}  // namespace

CGeneralOptionsDialog::CGeneralOptionsDialog(QWidget* parent) : COptionsPage(kPageGeneral, IDS_OPT_PAGE_GENERAL, parent) {
  for (int i = 0; i < 18; ++i) {
    checks_[i] = Check(2000 + i, kTexts[i]);
    // Fills two columns of nine from top to bottom: box 11 goes to row 2, column 1.
    Grid()->addWidget(checks_[i], i % 9, i / 9);
  }
  Grid()->addWidget(Label(IDS_OPT_START_LABEL), 9, 0);
  const uint32_t startTexts[3] = {IDS_OPT_START_NOW, IDS_OPT_START_STOPPED, IDS_OPT_START_SCHEDULED};
  for (int i = 0; i < 3; ++i) {
    start_[i] = new QRadioButton(UiText(startTexts[i]), this);
    start_[i]->setObjectName(QString::number(2018 + i));
    connect(start_[i], &QRadioButton::toggled, this, &COptionsPage::changed);
    Grid()->addWidget(start_[i], 10 + i, 0);
  }
  // 2007 needs 2016; 2011 and 2012 need 2017.
  connect(checks_[16], &QCheckBox::toggled, this, &CGeneralOptionsDialog::UpdateEnabled);
  connect(checks_[17], &QCheckBox::toggled, this, &CGeneralOptionsDialog::UpdateEnabled);
}

// A greyed box keeps its tick, and Store writes it like the others.
void CGeneralOptionsDialog::UpdateEnabled() {
  checks_[7]->setEnabled(checks_[16]->isChecked());
  checks_[11]->setEnabled(checks_[17]->isChecked());
  checks_[12]->setEnabled(checks_[17]->isChecked());
}

void CGeneralOptionsDialog::Load(const OptionsPages& p) {
  // Fields needs an object it may write to, and p is const, so the pointers are taken into a local
  // copy.
  GeneralSettings g = p.general;
  auto fields = Fields(g);
  for (int i = 0; i < 18; ++i) checks_[i]->setChecked(*fields[i] != 0);
  // The start choice counts from 1 and the buttons from 0: choice 3 ticks start_[2]. StartChoiceOf
  // must therefore give 1 to 3.
  start_[StartChoiceOf(p.startChoice) - 1]->setChecked(true);
  UpdateEnabled();
}

void CGeneralOptionsDialog::Store(OptionsPages& p) {
  auto fields = Fields(p.general);
  for (int i = 0; i < 18; ++i) *fields[i] = checks_[i]->isChecked() ? 1 : 0;
  for (int i = 0; i < 3; ++i) {
    // The reverse of Load: start_[2] is stored as 3. If no button is ticked, the earlier choice
    // stays.
    if (start_[i]->isChecked()) p.startChoice = static_cast<uint32_t>(i + 1);
  }
}

}  // namespace zvui
