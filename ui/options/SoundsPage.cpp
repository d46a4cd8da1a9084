/*
 * Edits four event sounds, one row each. Index i means the same event in kRows, Enables, Files and
 * the member arrays, so all must keep one order. Load and the file dialog fill paths_, ShowRow
 * derives what a row displays from it, and Store writes it back.
 */
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include "translations/StringIds.h"
#include "ui/options/OptionsPageWidgets.h"

namespace zvui {
namespace {

struct Row {
  int check, label, browse;
  uint32_t text;
};
constexpr Row kRows[4] = {
    {1193, 1197, 1201, IDS_OPT_SOUND_ADDED},
    {1194, 1198, 1202, IDS_OPT_SOUND_STARTED},
    {1195, 1199, 1203, IDS_OPT_SOUND_FAILED},
    {1196, 1200, 1204, IDS_OPT_SOUND_COMPLETED},
};

// The pointers lead into s, so they are valid only while s lives; writing through them changes s
// itself.
std::array<uint32_t*, 4> Enables(SoundSettings& s) {
  return {&s.DownloadAddedSndEn, &s.DownloadStartedSndEn, &s.DownloadFailedSndEn, &s.DownloadCompletedSndEn};
}
std::array<std::string*, 4> Files(SoundSettings& s) {
  return {&s.DownloadAdded, &s.DownloadStarted, &s.DownloadFailed, &s.DownloadComplete};
}

}  // namespace

CSoundsOptionsDialog::CSoundsOptionsDialog(QWidget* parent) : COptionsPage(kPageSounds, IDS_OPT_PAGE_SOUNDS, parent) {
  for (int i = 0; i < 4; ++i) {
    enabled_[i] = Check(kRows[i].check, kRows[i].text);
    names_[i] = new QLabel(this);
    names_[i]->setObjectName(QString::number(kRows[i].label));
    browse_[i] = new QPushButton(UiText(IDS_OPT_BROWSE), this);
    browse_[i]->setObjectName(QString::number(kRows[i].browse));
    Grid()->addWidget(enabled_[i], i, 0);
    Grid()->addWidget(names_[i], i, 1);
    Grid()->addWidget(browse_[i], i, 2);
    // i is captured by value, because the loop is long over when the signal arrives.
    connect(enabled_[i], &QCheckBox::toggled, this, [this, i] { ShowRow(i); });
    connect(browse_[i], &QPushButton::clicked, this, [this, i] {
      const QString f = QFileDialog::getOpenFileName(this, UiText(IDS_CHOOSE_FILE_TITLE),
                                                     QString::fromStdString(paths_[i]), UiText(IDS_OPT_WAV_FILTER));
      // An empty name means the dialog was cancelled; the old path stays.
      if (f.isEmpty()) return;
      paths_[i] = f.toStdString();
      ShowRow(i);
      emit changed();
    });
  }
}

void CSoundsOptionsDialog::ShowRow(int i) {
  const std::string& path = paths_[i];
  // The label starts after the last slash: "/home/me/ding.wav" shows "ding.wav".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    // No file: the row shows string 288 and is switched off.
    names_[i]->setText(UiText(IDS_NO_SOUND_FILE));
    if (enabled_[i]->isChecked()) {
      // Without the blocker, setChecked would emit toggled and enter ShowRow again from within
      // itself.
      QSignalBlocker block(enabled_[i]);
      enabled_[i]->setChecked(false);
    }
  } else {
    names_[i]->setText(QString::fromStdString(path.substr(slash + 1)));
  }
  names_[i]->setEnabled(enabled_[i]->isChecked());
  browse_[i]->setEnabled(enabled_[i]->isChecked());
}

void CSoundsOptionsDialog::Load(const OptionsPages& p) {
  // A copy, because Enables and Files need a non-const reference and p is const.
  SoundSettings s = p.sounds;
  auto en = Enables(s);
  auto files = Files(s);
  for (int i = 0; i < 4; ++i) {
    // Set before ShowRow, which would otherwise show the previous path.
    paths_[i] = *files[i];
    // Keeps a load from being reported as a user's change; it ends with each pass of the loop.
    QSignalBlocker block(enabled_[i]);
    enabled_[i]->setChecked(*en[i] != 0);
    ShowRow(i);
  }
}

void CSoundsOptionsDialog::Store(OptionsPages& p) {
  auto en = Enables(p.sounds);
  auto files = Files(p.sounds);
  for (int i = 0; i < 4; ++i) {
    *en[i] = enabled_[i]->isChecked() ? 1 : 0;
    *files[i] = paths_[i];
  }
}

}  // namespace zvui
