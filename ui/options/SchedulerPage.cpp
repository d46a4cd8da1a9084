/*
 * Edits when the scheduler starts and stops: Load spreads SchedulerSettings over the widgets and
 * Store rebuilds it from them, with ToQt and FromQt converting between SchedulerTime and Qt's
 * types. Two button groups keep the start choice and the stop choice independent. UpdateEnabled
 * follows the toggles and also ends Load. A timer writes the clock label once a second without
 * touching the settings.
 */
#include <QButtonGroup>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QTimeEdit>
#include <QTimer>

#include "translations/StringIds.h"
#include "ui/options/OptionsPageWidgets.h"

namespace zvui {
namespace {

// A date that Qt rejects, such as year, month and day all 0, is replaced by today, so the date
// field gets a usable value; the time of day is still taken from t.
QDateTime ToQt(const SchedulerTime& t) {
  QDate d(t.wYear, t.wMonth, t.wDay);
  if (!d.isValid()) d = QDate::currentDate();
  return QDateTime(d, QTime(t.wHour, t.wMinute, t.wSecond));
}

SchedulerTime FromQt(const QDate& d, const QTime& t) {
  SchedulerTime s;
  s.wYear = static_cast<uint16_t>(d.year());
  s.wMonth = static_cast<uint16_t>(d.month());
  // Qt counts Monday as 1 up to Sunday as 7. The remainder turns Sunday into 0 and leaves 1 to 6
  // alone, which is the count of the Windows SYSTEMTIME field of this name.
  s.wDayOfWeek = static_cast<uint16_t>(d.dayOfWeek() % 7);
  s.wDay = static_cast<uint16_t>(d.day());
  s.wHour = static_cast<uint16_t>(t.hour());
  s.wMinute = static_cast<uint16_t>(t.minute());
  // Seconds are not carried over: the time fields show hours and minutes, and wSecond keeps the
  // default of SchedulerTime.
  return s;
}

}  // namespace

CSchedulerOptionsDialog::CSchedulerOptionsDialog(QWidget* parent)
    : COptionsPage(kPageScheduler, IDS_OPT_PAGE_SCHEDULER, parent) {
  start_ = Check(1044, IDS_OPT_SCHED_START);
  once_ = new QRadioButton(UiText(IDS_OPT_SCHED_ONCE), this);
  once_->setObjectName("1225");
  daily_ = new QRadioButton(UiText(IDS_OPT_SCHED_DAILY), this);
  daily_->setObjectName("1226");
  date_ = new QDateEdit(this);
  date_->setObjectName("1209");
  date_->setCalendarPopup(true);
  time_ = new QTimeEdit(this);
  time_->setObjectName("1224");
  dailyTime_ = new QTimeEdit(this);
  dailyTime_->setObjectName("1227");
  for (QTimeEdit* t : {time_, dailyTime_}) t->setDisplayFormat("HH:mm");
  stop_ = Check(1197, IDS_OPT_SCHED_STOP);
  fromNow_ = new QRadioButton(UiText(IDS_OPT_SCHED_FROM_NOW), this);
  fromNow_->setObjectName("1236");
  atTime_ = new QRadioButton(UiText(IDS_OPT_SCHED_AT), this);
  atTime_->setObjectName("1237");
  hours_ = Spin(1232, 0, 24);
  minutes_ = Spin(1234, 0, 60);
  clock_ = new QLabel(this);
  clock_->setObjectName("1223");
  // Radio buttons with the same parent exclude one another. Without separate groups, choosing
  // fromNow_ would uncheck once_ or daily_.
  auto* startGroup = new QButtonGroup(this);
  startGroup->addButton(once_);
  startGroup->addButton(daily_);
  auto* stopGroup = new QButtonGroup(this);
  stopGroup->addButton(fromNow_);
  stopGroup->addButton(atTime_);

  QGridLayout* g = Grid();
  g->addWidget(clock_, 0, 0, 1, 4);
  g->addWidget(start_, 1, 0, 1, 4);
  g->addWidget(once_, 2, 0);
  g->addWidget(date_, 2, 1);
  g->addWidget(time_, 2, 2);
  g->addWidget(daily_, 3, 0);
  g->addWidget(dailyTime_, 3, 1);
  g->addWidget(stop_, 4, 0, 1, 4);
  g->addWidget(fromNow_, 5, 0);
  g->addWidget(atTime_, 6, 0);
  g->addWidget(hours_, 5, 1);
  g->addWidget(Label(IDS_OPT_SCHED_HOURS), 5, 2);
  g->addWidget(minutes_, 6, 1);
  g->addWidget(Label(IDS_OPT_SCHED_MINUTES), 6, 2);

  // The list type is spelled out because check boxes and radio buttons have different pointer
  // types, from which no common type is deduced.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{start_, stop_, once_, daily_, fromNow_, atTime_}) {
    connect(b, &QAbstractButton::toggled, this, &CSchedulerOptionsDialog::UpdateEnabled);
    connect(b, &QAbstractButton::toggled, this, &COptionsPage::changed);
  }
  // This signal also fires when code sets a different value, so Load can emit changed through it.
  for (QDateTimeEdit* e : std::initializer_list<QDateTimeEdit*>{date_, time_, dailyTime_}) {
    connect(e, &QDateTimeEdit::dateTimeChanged, this, &COptionsPage::changed);
  }
  // The clock lives as long as the page.
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] {
    // Fetched on each tick rather than kept; the named array keeps the bytes alive while strftime
    // reads them.
    const QByteArray format = QString(UiText(IDS_SCHEDULER_CLOCK_FORMAT)).toUtf8();
    char buf[128];
    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // strftime returns 0 when the text does not fit into the 128 bytes, and buf is then undefined,
    // so the label keeps its former text.
    if (strftime(buf, sizeof buf, format.constData(), &tm) > 0) clock_->setText(QString::fromUtf8(buf));
  });
  // The first tick comes after a full second; until then the label is empty.
  timer->start(1000);
}

void CSchedulerOptionsDialog::UpdateEnabled() {
  const bool s = start_->isChecked();
  once_->setEnabled(s);
  daily_->setEnabled(s);
  date_->setEnabled(s && once_->isChecked());
  time_->setEnabled(s && once_->isChecked());
  dailyTime_->setEnabled(s && daily_->isChecked());
  const bool t = stop_->isChecked();
  fromNow_->setEnabled(t);
  // Needs the start switched on as well, in line with Load, which selects fromNow_ when there is
  // no start.
  atTime_->setEnabled(t && s);
  hours_->setEnabled(t);
  minutes_->setEnabled(t);
}

void CSchedulerOptionsDialog::Load(const OptionsPages& p) {
  const SchedulerSettings& s = p.scheduler;
  start_->setChecked(s.SchedulerStart != 0);
  (s.SchedulerStartOnce ? once_ : daily_)->setChecked(true);
  const QDateTime startAt = ToQt(s.SchedulerStartTime);
  date_->setDate(startAt.date());
  // Both time fields get the stored time, so switching between once and daily begins from the same
  // value.
  time_->setTime(startAt.time());
  dailyTime_->setTime(startAt.time());
  stop_->setChecked(s.SchedulerStop != 0);
  (s.SchedulerStopFromNow || !s.SchedulerStart ? fromNow_ : atTime_)->setChecked(true);
  // The spin boxes clamp to their ranges: a stored 30 hours shows as 24.
  hours_->setValue(s.SchedulerStopDuration.wHour);
  minutes_->setValue(s.SchedulerStopDuration.wMinute);
  // The toggles alone are not enough: a button already in the right state emits nothing.
  UpdateEnabled();
}

void CSchedulerOptionsDialog::Store(OptionsPages& p) {
  SchedulerSettings& s = p.scheduler;
  s.SchedulerStart = start_->isChecked() ? 1 : 0;
  s.SchedulerStartOnce = once_->isChecked() ? 1 : 0;
  // Only the checked side is read. Once with 1 May and 08:30 stores that day and time; daily with
  // 08:30 stores 08:30 with today's date filling the date part.
  s.SchedulerStartTime = once_->isChecked() ? FromQt(date_->date(), time_->time())
                                            : FromQt(QDate::currentDate(), dailyTime_->time());
  s.SchedulerStop = stop_->isChecked() ? 1 : 0;
  s.SchedulerStopFromNow = fromNow_->isChecked() ? 1 : 0;
  // A fresh value, so nothing of the old duration remains: 1 hour 30 minutes sets wHour 1 and
  // wMinute 30, and the other fields keep their defaults.
  SchedulerTime d;
  d.wHour = static_cast<uint16_t>(hours_->value());
  d.wMinute = static_cast<uint16_t>(minutes_->value());
  s.SchedulerStopDuration = d;
}

}  // namespace zvui
