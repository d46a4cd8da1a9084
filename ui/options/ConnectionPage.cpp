/*
 * Connection limits, retries and the user agent are edited on a copy, page_, taken by Load and
 * returned by Store. The numbers stay in their widgets until Store, but a new agent choice runs
 * through page_.ChooseAgent at once because it decides the text shown beside it. filling_ keeps
 * Load from being mistaken for such a choice.
 */
#include <QGridLayout>
#include <QLabel>

#include "translations/StringIds.h"
#include "ui/options/OptionsPageWidgets.h"

namespace zvui {
namespace {

// Display texts of the thirteen user-agent choices, in list order.
constexpr uint32_t kAgentTexts[kUserAgentChoices] = {
    IDS_AGENT_BUILT_IN,      IDS_AGENT_DEFAULT,    IDS_AGENT_CUSTOM, IDS_AGENT_IE3, IDS_AGENT_IE4,
    IDS_AGENT_IE5,           IDS_AGENT_IE6,        IDS_AGENT_IE7,    IDS_AGENT_IE8, IDS_AGENT_NETSCAPE_304,
    IDS_AGENT_NETSCAPE_405,  IDS_AGENT_MOZILLA_NT4, IDS_AGENT_MOZILLA_LINUX,
};

}  // namespace

CConnectionOptionsDialog::CConnectionOptionsDialog(QWidget* parent)
    : COptionsPage(kPageConnection, IDS_OPT_PAGE_CONNECTION, parent) {
  // The spin boxes keep their values inside the ranges: an edit outside them
  // is not taken.
  maxActive_ = Spin(1051, 1, 999);
  connections_ = Spin(1046, 1, 10);
  retries_ = Spin(1048, 1, 99);
  forever_ = Check(1049, IDS_OPT_RETRY_FOREVER);
  agent_ = new QComboBox(this);
  agent_->setObjectName("1054");
  // The position in the box is the choice number passed to ChooseAgent and compared with
  // kUserAgentCustom, so the order of kAgentTexts matters.
  for (uint32_t id : kAgentTexts) agent_->addItem(UiText(id));
  agentText_ = new QLineEdit(this);
  agentText_->setObjectName("1050");
  QGridLayout* g = Grid();
  g->addWidget(Label(IDS_OPT_MAX_ACTIVE), 0, 0);
  g->addWidget(maxActive_, 0, 1);
  g->addWidget(Label(IDS_OPT_CONNECTIONS), 1, 0);
  g->addWidget(connections_, 1, 1);
  g->addWidget(Label(IDS_OPT_RETRY_COUNT), 2, 0);
  g->addWidget(retries_, 2, 1);
  g->addWidget(forever_, 3, 0, 1, 2);
  g->addWidget(Label(IDS_OPT_USER_AGENT), 4, 0);
  g->addWidget(agent_, 4, 1);
  g->addWidget(agentText_, 5, 0, 1, 2);
  // The count is greyed but keeps its value, so unticking brings back the earlier number and Store
  // saves it either way.
  connect(forever_, &QCheckBox::toggled, this, [this](bool on) { retries_->setEnabled(!on); });
  connect(agent_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (filling_) return;
    // Typing does not reach page_ by itself. The text is handed over before ChooseAgent so that
    // the call sees the latest edit, and the field is then refilled with the string it leaves.
    page_.values.UserAgentString = agentText_->text().toStdString();
    page_.ChooseAgent(index);
    agentText_->setText(QString::fromStdString(page_.values.UserAgentString));
    agentText_->setEnabled(index == kUserAgentCustom);
    emit changed();
  });
  connect(agentText_, &QLineEdit::textEdited, this, &COptionsPage::changed);
}

void CConnectionOptionsDialog::Load(const OptionsPages& p) {
  // Without the flag, setCurrentIndex below could run the handler, which would copy the field's
  // previous text over the agent string just loaded.
  filling_ = true;
  page_ = p.connection;
  maxActive_->setValue(static_cast<int>(page_.values.MaxActiveInQueue));
  connections_->setValue(static_cast<int>(page_.values.ConcurrentConnections));
  retries_->setValue(static_cast<int>(page_.values.RetryCount));
  forever_->setChecked(page_.values.RetryForever != 0);
  // Set directly because forever_ emits toggled only when its state really changes.
  retries_->setEnabled(page_.values.RetryForever == 0);
  agent_->setCurrentIndex(page_.agentChoice);
  agentText_->setText(QString::fromStdString(page_.values.UserAgentString));
  agentText_->setEnabled(page_.agentChoice == kUserAgentCustom);
  filling_ = false;
}

void CConnectionOptionsDialog::Store(OptionsPages& p) {
  page_.values.MaxActiveInQueue = static_cast<uint32_t>(maxActive_->value());
  page_.values.ConcurrentConnections = static_cast<uint32_t>(connections_->value());
  page_.values.RetryCount = static_cast<uint32_t>(retries_->value());
  page_.values.RetryForever = forever_->isChecked() ? 1 : 0;
  page_.agentChoice = agent_->currentIndex();
  // The field counts only for the custom choice. For the others, page_ keeps the string from Load
  // or from the last ChooseAgent.
  if (page_.agentChoice == kUserAgentCustom) page_.values.UserAgentString = agentText_->text().toStdString();
  p.connection = page_;
}

}  // namespace zvui
