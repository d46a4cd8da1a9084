/*
 * Builds a modal question from a ConfirmState and a table of texts, and hands the answers back in
 * the same kind of state. The one constructor lays out both languages; a language differs just in
 * its Texts table, which supplies the wording and the object names. The caller runs the dialog,
 * checks its result and then reads State(), which accept() has updated if the user confirmed.
 */
#include "launcher/dialogs/ConfirmDownload.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "launcher/dialogs/Artwork.h"

namespace zvl {

// The entries are matched to the Texts fields by position, so a new field must be added at the
// same place in both tables. The last list follows the order the constructor uses: ids[0] is the
// title, ids[8] the check box.
const CConfirmDownload::Texts CConfirmDownload::kEnglish = {
    201,
    "Zelvo Download Manager - Confirm Download",
    "Confirm Download",
    "Use Zelvo Download Manager to handle your downloads",
    "Do you want Zelvo to download this file for you?",
    "URL:",
    "File Name:",
    "Web Site:",
    "Download with Zelvo Download Manager",
    "Download with Chromium",
    "Download with Firefox",
    "Don't ask me again.",
    "OK",
    "Cancel",
    {211, 212, 202, 213, 204, 205, 207, 209, 210},
};

// The umlauts are stored as UTF-8 bytes, which is why the constructor passes each text through
// fromUtf8. The question keeps id 202 in both languages.
const CConfirmDownload::Texts CGermanConfirmDownload::kGerman = {
    300,
    "Zelvo Download Manager - Download bestätigen",
    "Download bestätigen",
    "Verwenden Sie den Zelvo Download Manager zum Verwalten Ihrer Downloads",
    "Wollen Sie, dass Zelvo diese Datei für sie herunterlädt?",
    "URL:",
    "Dateiname:",
    "Webseite:",
    "Mit Zelvo Download Manager herunterladen",
    "Mit Chromium herunterladen",
    "Mit Firefox herunterladen",
    "Nicht wieder nachfragen.",
    "OK",
    "Abbrechen",
    {306, 307, 202, 308, 301, 302, 303, 304, 305},
};

namespace {

// 400 x 173 dialog units of an 8-point dialog font, in pixels.
constexpr int kWidth = 600;
// A vertical unit is about 1.625 pixels, so 173 units give 281; a horizontal one is 1.5, so 400
// give 600.
constexpr int kHeight = 281;
constexpr int kBannerHeight = 60;  // 37 units

QString Id(int id) { return QString::number(id); }

}  // namespace

// The state is copied into state_, so the caller's own object is not changed by the answers.
CConfirmDownload::CConfirmDownload(const ConfirmState& state, const Texts& t, QWidget* parent)
    : QDialog(parent), state_(state) {
  setObjectName(Id(t.dialogId));
  setWindowTitle(QString::fromUtf8(t.caption));
  setWindowIcon(ProgramIcon());
  // Only the width is fixed; the height is a minimum, so larger fonts can make the dialog taller.
  setFixedWidth(kWidth);
  setMinimumHeight(kHeight);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 8);

  // The banner: picture across the top, bold title and subtitle painted over it.
  auto* banner = new QLabel(this);
  banner->setPixmap(BannerPicture(kWidth, kBannerHeight));
  banner->setFixedHeight(kBannerHeight);
  // Title and subtitle are children of the banner label and belong to no layout, so they are
  // placed with move() and sized with adjustSize(). The font has to be set before adjustSize(),
  // which measures the text with it.
  auto* title = new QLabel(QString::fromUtf8(t.title), banner);
  title->setObjectName(Id(t.ids[0]));
  QFont bold = font();
  bold.setPointSize(10);
  bold.setWeight(QFont::DemiBold);  // weight 600
  title->setFont(bold);
  title->setAttribute(Qt::WA_TranslucentBackground);
  title->move(12, 8);
  title->adjustSize();
  auto* subtitle = new QLabel(QString::fromUtf8(t.subtitle), banner);
  subtitle->setObjectName(Id(t.ids[1]));
  subtitle->setAttribute(Qt::WA_TranslucentBackground);
  subtitle->move(24, 32);
  subtitle->adjustSize();
  outer->addWidget(banner);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 6, 12, 0);
  auto* question = new QLabel(QString::fromUtf8(t.question), this);
  question->setObjectName(Id(t.ids[2]));
  body->addWidget(question);

  auto* grid = new QGridLayout;
  auto addLine = [&](int row, const char* label, const QString& value, int id) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
    auto* v = new QLabel(this);
    v->setObjectName(Id(id));
    // A long value is cut in the middle to 470 pixels (600 - 130), so the start and the end of an
    // address stay visible; the tool tip carries the full value.
    v->setText(fontMetrics().elidedText(value, Qt::ElideMiddle, kWidth - 130));
    v->setToolTip(value);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(v, row, 1);
  };
  addLine(0, t.urlLabel, state.url, t.ids[3]);
  addLine(1, t.fileLabel, state.fileName, t.ids[4]);
  addLine(2, t.siteLabel, state.webSite, t.ids[5]);
  grid->setColumnStretch(1, 1);
  body->addLayout(grid);

  radioZelvo_ = new QRadioButton(QString::fromUtf8(t.radioZelvo), this);
  radioZelvo_->setObjectName(Id(t.ids[6]));
  const char* second = state.browserKind == 1 ? t.radioIE : state.browserKind == 2 ? t.radioFirefox : "";
  // Both radio buttons have the dialog as parent, and Qt makes such siblings exclusive by itself,
  // so no button group is needed.
  auto* radioBrowser = new QRadioButton(QString::fromUtf8(second), this);
  radioBrowser->setObjectName(Id(t.ids[7]));
  radioZelvo_->setChecked(true);
  body->addWidget(radioZelvo_);
  body->addWidget(radioBrowser);
  // Hiding does not change the checked state: with the choice hidden, the first button stays
  // checked and OK reports useZelvo as true.
  if (state.hideChoice) {
    radioZelvo_->hide();
    radioBrowser->hide();
  }
  dontAsk_ = new QCheckBox(QString::fromUtf8(t.dontAsk), this);
  dontAsk_->setObjectName(Id(t.ids[8]));
  body->addWidget(dontAsk_);
  body->addStretch(1);
  outer->addLayout(body);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  outer->addWidget(line);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("IDCANCEL"));
  // The button box would otherwise show Qt's own wording, which need not match the language of the
  // table.
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8(t.ok));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8(t.cancel));
  buttons->setContentsMargins(12, 0, 12, 0);
  // accept() is virtual, so this connection reaches the override below and the answers are stored
  // before the dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);

  // The keyboard starts on the choice (or the box when the choice is hidden).
  if (state.hideChoice) dontAsk_->setFocus();
  else radioZelvo_->setFocus();
}

// The widgets are read here, before the base class ends exec(). After Cancel or Escape this does
// not run, and State() still holds the values passed in.
void CConfirmDownload::accept() {
  state_.useZelvo = radioZelvo_->isChecked();
  state_.dontAsk = dontAsk_->isChecked();
  QDialog::accept();
}

}  // namespace zvl
