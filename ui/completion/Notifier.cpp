/*
 * Runs the popup as a small state machine: hidden, sliding in, shown, sliding out, with one timer
 * for each of the three visible states. Completions arrive from the core as queued messages, link
 * texts through a mutex-guarded slot, and both end in ShowPopup. That either hands the texts to
 * the desktop service or starts or refreshes the window. When the window hides, by time or by
 * click, a waiting link gets its turn.
 */
#include "ui/completion/Notifier.h"

#include <QEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "app/settings/SettingsStore.h"
#include "foundation/FileHelpers.h"
#include "foundation/StringTable.h"
#include "translations/StringIds.h"
#include "ui/completion/DesktopNotification.h"
#include "versioncheck/VersionFetch.h"

namespace zvui {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The popup's text colour: red 133, green 146, blue 181.
const QColor kTextColour(133, 146, 181);

}  // namespace

CNotifier::CNotifier(CDownloadListStore& store, CSettingsStore& settings, Hooks hooks, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      settings_(settings),
      hooks_(std::move(hooks)) {
  setObjectName(QString::number(kChildId));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kPopupWidth, kPopupHeight);
  setCursor(Qt::PointingHandCursor);
  slideIn_ = new QTimer(this);
  show_ = new QTimer(this);
  // Only the display time fires once; the slide timers repeat until their tick handlers stop them.
  show_->setSingleShot(true);
  slideOut_ = new QTimer(this);
  connect(slideIn_, &QTimer::timeout, this, &CNotifier::SlideInTick);
  connect(show_, &QTimer::timeout, this, &CNotifier::ShowTimeOver);
  connect(slideOut_, &QTimer::timeout, this, &CNotifier::SlideOutTick);

  // The core's posts come from the services' threads: queue them to ours.
  QPointer<CNotifier> self(this);
  NotifierHooks core = hooks_.core;
  // Returning 1 means the message was queued, not that it was handled. The pointer is tested again
  // when the call runs, because the window may have gone in between.
  core.post = [self](uint32_t msg, uintptr_t, intptr_t) {
    if (self.isNull()) return 0;
    QMetaObject::invokeMethod(self.data(), [self, msg] {
      if (!self.isNull()) self->OnPosted(msg);
    }, Qt::QueuedConnection);
    return 1;
  };
  // Built last, when the timers and the post hook it relies on are in place.
  core_ = std::make_unique<CNotifierCore>(store, settings, core);
}

CNotifier::~CNotifier() {
  // Detach from the store first: no service thread may queue for a window
  // that is going away.
  core_.reset();
}

bool CNotifier::UseDesktopNotifications() const {
  // A supplied hook decides alone; the platform name counts only without one.
  if (hooks_.useDesktopNotifications) return hooks_.useDesktopNotifications();
  return QGuiApplication::platformName() == QLatin1String("wayland");
}

void CNotifier::OnPosted(uint32_t msg) {
  switch (msg) {
    case kMsgCompletedDownload: HandleCompleted(); break;
    case kMsgShutdownComputer: emit shutdownComputerRequested(); break;
    case kMsgExitProgram: emit exitRequested(); break;
    default: break;
  }
}

void CNotifier::HandleCompleted() {
  // When the finished job has not yet left the service, the service's idle
  // notice (OnServiceIdle) finishes what this starts.
  CNotifierCore::Outcome o = core_->HandleCompleted();
  if (!o.handled || !o.showPopup) return;
  Texts t;
  t.title = o.info.name;
  t.folder = o.info.folder;
  t.path = o.info.path;
  t.size = o.info.size;
  t.elapsed = o.info.elapsed;
  t.speed = o.info.speed;
  // The core gives seconds, the timers take milliseconds: 5 becomes 5000.
  ShowPopup(t, kDownloadSlideMs, static_cast<int>(o.showSeconds) * 1000, kDownloadSlideMs);
}

void CNotifier::ShowPopup(const Texts& texts, int slideInMs, int showMs, int slideOutMs) {
  // Stored before the path is chosen, because painting and Clicked read the texts from here, also
  // for a click on the desktop's bubble.
  texts_ = texts;
  showMs_ = showMs;
  slideOutMs_ = slideOutMs;
  if (UseDesktopNotifications()) {
    if (!desktop_) {
      desktop_ = std::make_unique<CDesktopNotification>();
      desktop_->SetOnActivated([this] { Clicked(); });
    }
    const std::string body = texts.link ? texts.text
                                        : ZvString(IDS_POPUP_SIZE) + " " + texts.size + "\n" +
                                              ZvString(IDS_POPUP_TIME) + " " + texts.elapsed + "\n" +
                                              ZvString(IDS_POPUP_SPEED) + " " + texts.speed;
    // The bubble gets the whole life of the popup as its timeout: a link's 1000 + 8000 + 1000
    // gives 10000 ms.
    desktop_->Show(texts.link ? texts.title : ZvString(IDS_POPUP_HEADING) + " " + texts.title, body,
                   slideInMs + showMs + slideOutMs);
    // The state stays kHidden on this path, so a link that arrives later does not wait for the
    // bubble to close.
    return;
  }
  switch (state_) {
    case kHidden: {
      QScreen* screen = QGuiApplication::primaryScreen();
      PopupRect s, w;
      if (screen != nullptr) {
        const QRect g = screen->geometry();
        const QRect a = screen->availableGeometry();
        s = {g.x(), g.y(), g.width(), g.height()};
        w = {a.x(), a.y(), a.width(), a.height()};
      } else {
        // Without a screen the slide is planned on an assumed 1024 by 768 area with no panel.
        s = w = {0, 0, 1024, 768};
      }
      slide_ = PlanPopupSlide(s, w, width(), height(), slideInMs);
      // Placed at the start of the slide before it becomes visible, so it does not flash elsewhere
      // first.
      move(slide_.startX, slide_.startY);
      state_ = kSlidingIn;
      QWidget::show();
      slideIn_->start(slide_.intervalMs);
      break;
    }
    case kSlidingIn:
      // The running slide goes on and only the texts change. The new showMs_ takes effect when
      // SlideInTick starts the display timer.
      update();
      break;
    case kShown:
      update();
      // Starting a running timer restarts it, so the new texts get their full display time.
      show_->start(showMs_);
      break;
    case kSlidingOut:
      // Left running, this timer would carry the popup away and hide the new texts. The window
      // jumps back to its end position and counts as shown again.
      slideOut_->stop();
      move(slide_.endX, slide_.endY);
      state_ = kShown;
      show_->start(showMs_);
      update();
      break;
  }
}

void CNotifier::SlideInTick() {
  int x = pos().x(), y = pos().y();
  // Advance changes x and y in place and reports when the end of the slide is reached; false
  // selects the inward direction.
  const bool done = slide_.Advance(x, y, false);
  move(x, y);
  if (done) {
    slideIn_->stop();
    state_ = kShown;
    show_->start(showMs_);
  }
}

void CNotifier::ShowTimeOver() {
  const bool sideways = slide_.direction == kSlideLeft || slide_.direction == kSlideRight;
  // The interval spreads the slide-out time over half the popup's extent along its path. At a
  // height of 128, 200 ms over 64 gives 3 ms and 1000 ms gives 15. Both lower bounds of 1 matter:
  // one prevents a division by zero, the other an interval of 0.
  const int half = std::max(1, (sideways ? width() : height()) / 2);
  state_ = kSlidingOut;
  slideOut_->start(std::max(1, slideOutMs_ / half));
}

void CNotifier::SlideOutTick() {
  int x = pos().x(), y = pos().y();
  const bool done = slide_.Advance(x, y, true);
  move(x, y);
  if (!done) return;
  slideOut_->stop();
  hide();
  state_ = kHidden;
  // Called after the state is kHidden, so the link starts a fresh slide-in.
  ShowPendingLink();
}

void CNotifier::LinkNotification(const std::string& title, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    // There is one slot, so a second link that comes before the first is shown replaces it.
    linkPending_ = true;
    linkTitle_ = title;
    linkText_ = text;
  }
  QPointer<CNotifier> self(this);
  QMetaObject::invokeMethod(this, [self] {
    // With a popup on screen this does nothing; the link stays pending until SlideOutTick or
    // Clicked hides the window.
    if (!self.isNull() && self->state_ == kHidden) self->ShowPendingLink();
  }, Qt::QueuedConnection);
}

void CNotifier::ShowPendingLink() {
  Texts t;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    if (!linkPending_) return;
    // Cleared under the same lock as the copy, so each pending link is shown once. The lock ends
    // before ShowPopup, which may wait on the desktop service, so LinkNotification callers are not
    // held up by that.
    linkPending_ = false;
    t.link = true;
    t.title = linkTitle_;
    t.text = linkText_;
  }
  ShowPopup(t, kLinkSlideMs, kLinkShowMs, kLinkSlideMs);
}

void CNotifier::SetUpdatePage(const std::string& page) { updatePage_ = page; }

void CNotifier::Clicked() {
  // A click can come in any visible state, and a timer left running would still move the window or
  // change its state.
  slideIn_->stop();
  show_->stop();
  slideOut_->stop();
  hide();
  state_ = kHidden;
  std::string target;
  if (texts_.link) {
    // The string table's page is passed along as the second choice beside the one set by
    // SetUpdatePage.
    target = versioncheck::UpdatePageToOpen(updatePage_, ZvString(IDS_URL_UPDATE_PAGE));
  } else if (settings_.GetCompletion().NotificationOpenOnClick && !texts_.path.empty() && FileExists(texts_.path)) {
    target = texts_.path;
  }
  if (!target.empty() && hooks_.open) hooks_.open(target);
  // Comes last because it overwrites texts_, from which the target above was taken.
  ShowPendingLink();
}

void CNotifier::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The skin: a soft vertical gradient with a thin frame.
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, mouseOver_ ? QColor(250, 252, 255) : QColor(244, 247, 252));
  g.setColorAt(1, QColor(214, 224, 240));
  p.fillRect(rect(), g);
  p.setPen(QColor(120, 138, 170));
  // An outline is drawn one pixel wider and higher than its rectangle, so without the adjustment
  // the right and bottom edges would fall outside the window.
  p.drawRect(rect().adjusted(0, 0, -1, -1));

  QFont titleFont(QStringLiteral("Verdana"));
  titleFont.setPointSizeF(10);
  titleFont.setBold(true);
  QFont textFont(QStringLiteral("Verdana"));
  textFont.setPointSizeF(8.5);
  const int left = 52;
  const QRect titleRect(left, 8, width() - left - 8, 34);
  p.setPen(kTextColour);
  if (texts_.link) {
    p.setFont(titleFont);
    p.drawText(QRect(12, 10, width() - 24, 40), Qt::AlignVCenter | Qt::TextWordWrap, Q(texts_.title));
    QFont linkFont = textFont;
    linkFont.setUnderline(true);
    p.setFont(linkFont);
    p.drawText(QRect(12, 56, width() - 24, 40), Qt::AlignVCenter | Qt::TextWordWrap, Q(texts_.text));
    // A link has no file, so the icon and the size, time and speed lines are skipped.
    return;
  }
  const QIcon icon = QFileIconProvider().icon(QFileInfo(Q(texts_.path)));
  icon.paint(&p, QRect(10, 10, 32, 32));
  p.setFont(titleFont);
  // The title may wrap onto two lines, so it is shortened at twice the width: 330 - 52 - 8 gives
  // 270, hence 540 pixels.
  p.drawText(titleRect, Qt::AlignVCenter | Qt::TextWordWrap,
             p.fontMetrics().elidedText(Q(texts_.title), Qt::ElideRight, titleRect.width() * 2));
  p.setFont(textFont);
  int y = 50;
  p.drawText(QRect(12, y, width() - 24, 16), Qt::AlignVCenter, Q(ZvString(IDS_POPUP_HEADING)));
  const std::pair<uint32_t, const std::string*> lines[] = {
      {IDS_POPUP_SIZE, &texts_.size}, {IDS_POPUP_TIME, &texts_.elapsed}, {IDS_POPUP_SPEED, &texts_.speed}};
  // Labels and values 170 pixels apart, one line each.
  const int lineHeight = std::max(14, p.fontMetrics().height());
  const int valueX = 12 + 170;
  for (const auto& line : lines) {
    // With a line height of 14 the rows start at 66, 82 and 98, and the last ends at 112 of the
    // 128 pixels.
    y += lineHeight + 2;
    p.drawText(QRect(12, y, valueX - 16, lineHeight), Qt::AlignVCenter, Q(ZvString(line.first)));
    p.drawText(QRect(valueX, y, width() - valueX - 8, lineHeight), Qt::AlignVCenter, Q(*line.second));
  }
}

void CNotifier::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Clicked();
}

void CNotifier::enterEvent(QEnterEvent*) {
  // paintEvent reads this flag and lightens the top of the gradient while the mouse is over the
  // popup.
  mouseOver_ = true;
  update();
}

void CNotifier::leaveEvent(QEvent*) {
  mouseOver_ = false;
  update();
}

}  // namespace zvui
