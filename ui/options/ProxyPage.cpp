/*
 * Edits the proxy settings: Load copies ProxySettings into the widgets and Store copies the
 * widgets back. The four switching check boxes drive UpdateEnabled, which greys what does not
 * apply; a greyed field keeps its content and Store still writes it. The desktop buttons make a
 * round trip: Store into a temporary, let TakeDesktopProxy work on it, then Load it. A new field
 * with a widget therefore needs its line in both Load and Store, or that round trip loses the
 * user's input.
 */
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include "app/options/DesktopProxy.h"
#include "translations/StringIds.h"
#include "ui/options/OptionsPageWidgets.h"

namespace zvui {

CProxyOptionsDialog::CProxyOptionsDialog(QWidget* parent) : COptionsPage(kPageProxy, IDS_OPT_PAGE_PROXY, parent) {
  // Makes a line edit named by its control id as decimal text, such as "1057". It listens to
  // textEdited, which typing raises but setText does not, so Load does not report these fields as
  // changed.
  auto edit = [this](int id, bool password = false) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    // Only the display is masked; text() still returns the real characters, which Store needs.
    if (password) e->setEchoMode(QLineEdit::Password);
    connect(e, &QLineEdit::textEdited, this, &COptionsPage::changed);
    return e;
  };
  http_ = Check(1056, IDS_OPT_HTTP_PROXY);
  httpHost_ = edit(1057);
  httpPort_ = Spin(1058, 1, 65535);
  httpLogin_ = Check(1060, IDS_OPT_PROXY_LOGIN);
  httpUser_ = edit(1061);
  httpPassword_ = edit(1062, true);
  httpFromDesktop_ = new QPushButton(UiText(IDS_OPT_PROXY_FROM_DESKTOP), this);
  httpFromDesktop_->setObjectName("1059");
  ftp_ = Check(1063, IDS_OPT_FTP_PROXY);
  ftpHost_ = edit(1064);
  ftpPort_ = Spin(1065, 1, 65535);
  ftpType_ = new QComboBox(this);
  ftpType_->setObjectName("1067");
  // The position in this list is the value stored in FtpType (0, 1 or 2), so a new entry belongs
  // at the end; one put in between would change what saved settings mean.
  for (uint32_t id : {IDS_FTP_PROXY_USER_AT_HOST, IDS_FTP_PROXY_OPEN, IDS_FTP_PROXY_SITE}) ftpType_->addItem(UiText(id));
  ftpLogin_ = Check(1068, IDS_OPT_PROXY_LOGIN);
  ftpUser_ = edit(1069);
  ftpPassword_ = edit(1070, true);
  ftpFromDesktop_ = new QPushButton(UiText(IDS_OPT_PROXY_FROM_DESKTOP), this);
  ftpFromDesktop_->setObjectName("1066");
  passive_ = Check(1071, IDS_OPT_PASSIVE);

  QGridLayout* g = Grid();
  // r is the row being filled. The r++ sits on the last widget of each row, so swapping lines
  // within a row would push widgets into the next one.
  int r = 0;
  g->addWidget(http_, r, 0, 1, 3);
  g->addWidget(httpFromDesktop_, r++, 3);
  g->addWidget(Label(IDS_OPT_PROXY_HOST), r, 0);
  g->addWidget(httpHost_, r, 1);
  g->addWidget(Label(IDS_OPT_PROXY_PORT), r, 2);
  g->addWidget(httpPort_, r++, 3);
  g->addWidget(httpLogin_, r++, 0, 1, 4);
  g->addWidget(Label(IDS_OPT_PROXY_USER), r, 0);
  g->addWidget(httpUser_, r, 1);
  g->addWidget(Label(IDS_OPT_PROXY_PASSWORD), r, 2);
  g->addWidget(httpPassword_, r++, 3);
  g->addWidget(ftp_, r, 0, 1, 3);
  g->addWidget(ftpFromDesktop_, r++, 3);
  g->addWidget(Label(IDS_OPT_PROXY_HOST), r, 0);
  g->addWidget(ftpHost_, r, 1);
  g->addWidget(Label(IDS_OPT_PROXY_PORT), r, 2);
  g->addWidget(ftpPort_, r++, 3);
  g->addWidget(Label(IDS_OPT_FTP_TYPE), r, 0);
  g->addWidget(ftpType_, r++, 1, 1, 3);
  g->addWidget(ftpLogin_, r++, 0, 1, 4);
  g->addWidget(Label(IDS_OPT_PROXY_USER), r, 0);
  g->addWidget(ftpUser_, r, 1);
  g->addWidget(Label(IDS_OPT_PROXY_PASSWORD), r, 2);
  g->addWidget(ftpPassword_, r++, 3);
  g->addWidget(passive_, r++, 0, 1, 4);

  for (QCheckBox* c : {http_, httpLogin_, ftp_, ftpLogin_}) {
    connect(c, &QCheckBox::toggled, this, &CProxyOptionsDialog::UpdateEnabled);
  }
  // Connected after the entries are added, so filling the box reports nothing. The signal also
  // fires when code picks another entry, as Load may do.
  connect(ftpType_, &QComboBox::currentIndexChanged, this, &COptionsPage::changed);
  connect(httpFromDesktop_, &QPushButton::clicked, this, [this] { TakeFromDesktop(false); });
  connect(ftpFromDesktop_, &QPushButton::clicked, this, [this] { TakeFromDesktop(true); });
}

void CProxyOptionsDialog::UpdateEnabled() {
  // Asked again on each call, so the desktop buttons follow the current answer.
  const bool present = DesktopProxyPresent();
  const bool h = http_->isChecked(), f = ftp_->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(httpHost_), static_cast<QWidget*>(httpPort_), static_cast<QWidget*>(httpLogin_)})
    w->setEnabled(h);
  httpFromDesktop_->setEnabled(h && present);
  // Both switches count: with HTTP off and its login still ticked, user and password are greyed,
  // and ticking HTTP again brings them back.
  httpUser_->setEnabled(h && httpLogin_->isChecked());
  httpPassword_->setEnabled(h && httpLogin_->isChecked());
  for (QWidget* w : {static_cast<QWidget*>(ftpHost_), static_cast<QWidget*>(ftpPort_), static_cast<QWidget*>(ftpType_),
                     static_cast<QWidget*>(ftpLogin_)})
    w->setEnabled(f);
  ftpFromDesktop_->setEnabled(f && present);
  ftpUser_->setEnabled(f && ftpLogin_->isChecked());
  ftpPassword_->setEnabled(f && ftpLogin_->isChecked());
}

void CProxyOptionsDialog::TakeFromDesktop(bool ftp) {
  OptionsPages p;
  // Without this, p would hold default values and the Load below would overwrite everything typed
  // so far.
  Store(p);
  // On failure the widgets stay untouched, because only the local p was passed.
  if (!TakeDesktopProxy(ftp ? "ftp" : "http", p.proxy)) {
    QMessageBox::information(this, UiText(IDS_OPT_PAGE_PROXY), UiText(IDS_NO_SYSTEM_PROXY));
    return;
  }
  Load(p);
  // Load fills the line edits with setText, which raises no textEdited, so the change has to be
  // reported here.
  emit changed();
}

void CProxyOptionsDialog::Load(const OptionsPages& p) {
  const ProxySettings& s = p.proxy;
  http_->setChecked(s.HttpEnabled != 0);
  httpHost_->setText(QString::fromStdString(s.HttpProxy));
  // The spin box clamps to 1..65535: a stored port of 0 shows as 1, and the next Store writes 1.
  httpPort_->setValue(static_cast<int>(s.HttpPort));
  httpLogin_->setChecked(s.HttpLogin != 0);
  httpUser_->setText(QString::fromStdString(s.HttpUsername));
  httpPassword_->setText(QString::fromStdString(s.HttpPassword));
  ftp_->setChecked(s.FtpEnabled != 0);
  ftpHost_->setText(QString::fromStdString(s.FtpProxy));
  ftpPort_->setValue(static_cast<int>(s.FtpPort));
  // A stored type of 3 or more has no entry and shows the first one; the next Store then writes 0.
  ftpType_->setCurrentIndex(s.FtpType < 3 ? static_cast<int>(s.FtpType) : 0);
  ftpLogin_->setChecked(s.FtpLogin != 0);
  ftpUser_->setText(QString::fromStdString(s.FtpUsername));
  ftpPassword_->setText(QString::fromStdString(s.FtpPassword));
  passive_->setChecked(s.PasvMode != 0);
  // Needed although toggled is connected: setChecked emits nothing when the state stays the same,
  // so a first Load with all boxes off would leave the fields enabled.
  UpdateEnabled();
}

void CProxyOptionsDialog::Store(OptionsPages& p) {
  ProxySettings& s = p.proxy;
  s.HttpEnabled = http_->isChecked() ? 1 : 0;
  // Spaces around a host are dropped, so " proxy " becomes "proxy". User names and passwords are
  // stored exactly as typed, since a space can be part of them.
  s.HttpProxy = httpHost_->text().trimmed().toStdString();
  s.HttpPort = static_cast<uint32_t>(httpPort_->value());
  s.HttpLogin = httpLogin_->isChecked() ? 1 : 0;
  s.HttpUsername = httpUser_->text().toStdString();
  s.HttpPassword = httpPassword_->text().toStdString();
  s.FtpEnabled = ftp_->isChecked() ? 1 : 0;
  s.FtpProxy = ftpHost_->text().trimmed().toStdString();
  s.FtpPort = static_cast<uint32_t>(ftpPort_->value());
  s.FtpType = static_cast<uint32_t>(ftpType_->currentIndex());
  s.FtpLogin = ftpLogin_->isChecked() ? 1 : 0;
  s.FtpUsername = ftpUser_->text().toStdString();
  s.FtpPassword = ftpPassword_->text().toStdString();
  s.PasvMode = passive_->isChecked() ? 1 : 0;
}

}  // namespace zvui
