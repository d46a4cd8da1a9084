// ZelvoDM: the window and the engine.
//
// Start-up order: the language module, the command line, the single-instance
// decision and the hand-off of a later start (all before any display is
// opened, so a second start works without one), then Qt, the document with
// every service, the main frame, and the first instance's own request, queued
// like a handed-over one. The exit stops the services in the document's order
// after the window is gone.
//
// SIGTERM, SIGINT and SIGHUP run the normal exit without questions, so the
// downloads' progress maps and the list's pending writes reach the disk.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QStyleHints>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/LanguageManager.h"
#include "app/SingleInstance.h"
#include "app/ZelvoDoc.h"
#include "app/settings/StartEntry.h"
#include "foundation/ThreadLib.h"
#include "platform/InstanceLock.h"
#include "ui/frame/CompletionWiring.h"
#include "ui/frame/FrameWiring.h"
#include "ui/frame/Icons.h"
#include "ui/frame/MainFrame.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminatingSignal(int sig) {
  const int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t n = write(g_signalPipe[1], &b, 1);
  (void)n;
  errno = saved;
}

void InstallSignalPipe() {
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnTerminatingSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// Under Wayland a program cannot place or raise its own windows, which
// bring-forward, the saved placement and the popups need: take X when both exist.
void PreferXcb() {
  if (std::getenv("QT_QPA_PLATFORM") != nullptr) return;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if (x != nullptr && *x != '\0' && wl != nullptr && *wl != '\0') setenv("QT_QPA_PLATFORM", "xcb", 1);
}

}  // namespace

int main(int argc, char** argv) {
  InstallSignalPipe();

  // 1. The language module: every text shown comes from it.
  auto languages = std::make_unique<CLanguageManger>();
  languages->LoadSavedLanguage();

  // 2. The command line.
  app::StartRequest request;
  std::string error;
  const std::string line = app::CommandLineFromArgs(argc, argv);
  if (app::ParseCommandLine(line, request, &error) == 0) {
    std::fprintf(stderr, "ZelvoDM: %s\n", error.c_str());
    return 1;
  }

  // 3. One instance per user: a later start hands its request over and ends.
  platform::InstanceLock lock;
  app::SingleInstanceEnv env;
  env.readBringToFront = app::ReadBringToFrontSetting;
  std::string message;
  app::InstanceDecision decision = app::DecideSingleInstance(request, lock, env, &message);
  if (decision != app::InstanceDecision::kFirst) {
    if (!message.empty()) std::fprintf(stderr, "ZelvoDM: %s\n", message.c_str());
    return 1;
  }

  PreferXcb();
  QApplication::setApplicationName(QStringLiteral("ZelvoDM"));
  QApplication::setOrganizationName(QStringLiteral("Zelvo Software"));
  QApplication::setDesktopFileName(QStringLiteral("zelvodm"));
  QApplication qapp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  zvui::UseDesktopIconTheme();
  qapp.setWindowIcon(zvui::AppIcon());
  std::string locale = CLanguageManger::LocaleName(languages->CurrentLanguage());
  if (!locale.empty()) QLocale::setDefault(QLocale(QString::fromStdString(locale)));
  if (languages->IsRightToLeft()) QApplication::setLayoutDirection(Qt::RightToLeft);

  // 4. The document: settings, the list, every service.
  if (!ThreadLib::Initialize()) {
    std::fprintf(stderr, "ZelvoDM: %s\n", languages->LoadString(100).value_or("cannot start").c_str());
    return 1;
  }
  ZelvoDocOptions docOptions;
  docOptions.resourceText = [&languages](uint32_t id) { return languages->LoadString(id).value_or(std::string()); };
  auto doc = std::make_unique<CZelvoDoc>(docOptions);
  int result = 1;
  if (doc->Open() != 0) {
    int started = doc->Start();
    if (started == 0) std::fprintf(stderr, "ZelvoDM: a service did not start\n");
    {
      zvui::CMainFrame::Options fo;
      fo.languages = languages.get();
      fo.doc = doc.get();
      zvui::CMainFrame frame(fo);
      zvui::FrameWiring wiring(frame, *doc, *languages);
      zvui::CompletionWiring completion(frame, *doc);

      QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
      QObject::connect(&signalNotifier, &QSocketNotifier::activated, &frame, [&frame] {
        unsigned char b;
        while (read(g_signalPipe[0], &b, 1) == 1) {
        }
        frame.ExitWithoutQuestions();
      });
      QObject::connect(&qapp, &QGuiApplication::commitDataRequest, &frame,
                       [&frame](QSessionManager&) { frame.ExitWithoutQuestions(); });

      GeneralSettings general = doc->Settings().GetGeneral();
      WriteStartEntry(general.LaunchOnStartup);
      if (general.StartMinimized != 0 || request.startMinimized) {
        // Lives in the tray; without one the window shows minimized instead.
        if (frame.Tray() == nullptr) frame.showMinimized();
      } else {
        frame.show();
      }
      wiring.AfterShown(doc->RecoveryMode());
      completion.StartStartupCheck();

      // The first instance's own request goes the way of a handed-over one.
      app::HandOffRecord own;
      if (app::BuildHandOffRecord(request, own) == 1) frame.QueueRequest(own);

      result = qapp.exec();
    }
    if (doc->Close() == 0) std::fprintf(stderr, "ZelvoDM: the download list could not be saved\n");
  } else {
    std::fprintf(stderr, "ZelvoDM: the download list could not be opened\n");
  }
  doc.reset();
  ThreadLib::Shutdown();
  languages.reset();
  return result;
}
