#include "launcher/Launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/HandOffReferrer.h"
#include "app/HandOffSend.h"
#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
#include "launcher/CaptureFilter.h"
#include "platform/HandOffChannel.h"
#include "platform/Registry.h"
#include "platform/Spawn.h"
#include "platform/Xdg.h"

namespace launcher {

const char kSwitchRecordText[] = "http://www.zelvosoftware.example/";

namespace {

using platform::RegKey;
using platform::RegRoot;

constexpr char kNotInstalled[] = "123";
constexpr uint32_t kEnglish = 1033;

bool Has(const app::CommandLineOptions& opts, const char* key) {
  for (const auto& kv : opts) {
    if (kv.first == key) return true;
  }
  return false;
}

const std::string* Value(const app::CommandLineOptions& opts, const char* key) {
  for (const auto& kv : opts) {
    if (kv.first == key) return &kv.second;
  }
  return nullptr;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size() && b[i] == '\0';
}

uint32_t ReadNumberOr(RegKey& key, const char* name, uint32_t def) {
  uint32_t v = def;
  ReadNumber(key, name, v, def);
  return v;
}

uint32_t ReadLanguage() {
  auto key = OpenSettingsKey(true);
  if (!key) return kEnglish;
  const uint32_t installer = ReadNumberOr(*key, "InstallerLanguage", kEnglish);
  return ReadNumberOr(*key, "CurLanguageID", installer);
}

// The machine's installation folder, written by the install step.
std::string MachineInstallDir() {
  auto key = RegKey::Open(RegRoot::LocalMachine, kSettingsKeyPath, false);
  std::string dir;
  platform::RegValue v;
  if (key && key->QueryValue("Install_Dir", v) && v.type == platform::RegType::Text) {
    dir.assign(v.data.begin(), v.data.end());
    dir = dir.substr(0, dir.find('\0'));
  }
  return dir;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// --- switches ---------------------------------------------------------------

enum class SwitchOp { kPromptOff, kCaptureOn, kCaptureOff, kDropWindow };

int32_t SwitchCommand(SwitchOp op, int kind) {
  switch (op) {
    case SwitchOp::kPromptOff: return kind == kBrowserIE ? app::kCmdPromptIEOff : app::kCmdPromptFireFoxOff;
    case SwitchOp::kCaptureOn: return kind == kBrowserIE ? app::kCmdCaptureIEOn : app::kCmdCaptureFirefoxOn;
    case SwitchOp::kCaptureOff: return kind == kBrowserIE ? app::kCmdCaptureIEOff : app::kCmdCaptureFirefoxOff;
    case SwitchOp::kDropWindow: return app::kCmdDropWindow;
  }
  return 0;
}

// Tells the running ZelvoDM, or writes the setting itself when none runs (a
// running one would write its own copy over the registry on its next save).
void RunSwitch(SwitchOp op, int kind, const LauncherEnv& env) {
  app::HandOffRecord rec;
  rec.command = SwitchCommand(op, kind);
  rec.firstText = kSwitchRecordText;
  if (app::SendToRunningInstance(rec, false, env.socketPath, env.replyTimeoutMs) != app::kHandOffNotFound) return;

  auto key = OpenSettingsKey(true);
  if (!key) return;
  switch (op) {
    case SwitchOp::kPromptOff:
      WriteNumber(*key, kind == kBrowserIE ? "PromptIE" : "PromptFireFox", 0);
      break;
    case SwitchOp::kCaptureOn:
      WriteNumber(*key, kind == kBrowserIE ? "CaptureIE" : "CaptureFirefox", 1);
      break;
    case SwitchOp::kCaptureOff:
      WriteNumber(*key, kind == kBrowserIE ? "CaptureIE" : "CaptureFirefox", 0);
      break;
    case SwitchOp::kDropWindow:
      WriteNumber(*key, "DropWindow", ReadNumberOr(*key, "DropWindow", 1) == 0 ? 1 : 0);
      break;
  }
}

// The first switch of this browser present on the line is the only one done.
void HandleSwitches(const app::CommandLineOptions& opts, int kind, const LauncherEnv& env) {
  struct Entry {
    const char* key;
    int kind;   // 0: either browser
    SwitchOp op;
  };
  static const Entry kTable[] = {
      {"turnoffpromptie", kBrowserIE, SwitchOp::kPromptOff},  {"turnoncatchie", kBrowserIE, SwitchOp::kCaptureOn},
      {"turnoffcatchie", kBrowserIE, SwitchOp::kCaptureOff},  {"turnoffpromptff", kBrowserMoz, SwitchOp::kPromptOff},
      {"turnoncatchff", kBrowserMoz, SwitchOp::kCaptureOn},   {"turnoffcatchff", kBrowserMoz, SwitchOp::kCaptureOff},
      {"checkdropwindow", 0, SwitchOp::kDropWindow},
  };
  for (const Entry& e : kTable) {
    if ((e.kind == 0 || e.kind == kind) && Has(opts, e.key)) {
      RunSwitch(e.op, kind, env);
      return;
    }
  }
}

// --- handing over -------------------------------------------------------------

// A cookie file as ZelvoDM's cookie option reads (and then deletes) it: only
// the user can read it, in the user's private run-time folder.
std::string WriteCookieFile(const std::string& text) {
  const std::string dir = platform::RuntimeDir();
  if (dir.empty()) return {};
  std::string path = dir + "/cookie-XXXXXX";
  std::vector<char> tmpl(path.begin(), path.end());
  tmpl.push_back('\0');
  const int fd = mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return {};
  path.assign(tmpl.data());
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      close(fd);
      unlink(path.c_str());
      return {};
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return path;
}

// 1 when ZelvoDM started: each option its own word, working folder the
// installation folder.
int StartZelvoDM(const std::string& program, const std::string& folder, const std::string& url,
                 const UrlExtras& extras) {
  std::vector<std::string> args = {"/newdownload:", "/URL:" + url};
  std::string cookiePath;
  if (!extras.cookieText.empty()) {
    cookiePath = WriteCookieFile(extras.cookieText);
    if (!cookiePath.empty()) args.push_back("/cookie:" + cookiePath);
  }
  if (!extras.referrer.empty()) args.push_back(std::string("/") + app::kReferrerOption + ":" + extras.referrer);
  pid_t pid = -1;
  if (!platform::SpawnProcessIn(program, args, folder, &pid)) {
    if (!cookiePath.empty()) unlink(cookiePath.c_str());
    return 0;
  }
  platform::DetachProcess(pid);
  return 1;
}

struct Ask {
  std::string url;
  int kind;
  bool hideChoice;
};

// 1 confirmed, 0 not.
int Confirm(const Ask& ask, const LauncherEnv& env) {
  const std::string fileName = FileNameOf(ask.url);
  const std::string site = WebSiteOf(ask.url);
  ZvlConfirmIn in{ask.url.c_str(), fileName.c_str(), site.c_str(), ask.kind, ask.hideChoice ? 1 : 0,
                  static_cast<int>(ReadLanguage())};
  ZvlConfirmOut out{};
  if (!env.confirm || !env.confirm(in, out) || !out.ok) return 0;
  if (out.dontAsk) RunSwitch(SwitchOp::kPromptOff, ask.kind, env);
  return out.useZelvo ? 1 : 0;
}

int HandleUrl(const app::CommandLineOptions& opts, int kind, const std::string& program, const std::string& folder,
              const LauncherEnv& env, const UrlExtras& extras) {
  CaptureSettings s;
  uint32_t bringToFront = 1;
  {
    auto key = OpenSettingsKey(false);
    if (!key) return 1;
    bringToFront = ReadNumberOr(*key, "Bring_to_front", 1);
    s.capture = ReadNumberOr(*key, kind == kBrowserIE ? "CaptureIE" : "CaptureFirefox", 1);
    ReadText(*key, "IgnoreSites", s.ignoreSites, "");
    ReadText(*key, "ExtensionsEnabled", s.extensionsEnabled, kDefaultExtensionsEnabled);
  }
  const std::string* value = Value(opts, "URL");
  const CaptureDecision d = DecideCapture(value != nullptr ? *value : std::string(), s);
  switch (d.verdict) {
    case CaptureVerdict::kToBrowser:
      return 1;
    case CaptureVerdict::kToBrowserInfo:
      if (env.information) env.information();
      return 1;
    case CaptureVerdict::kTake:
    case CaptureVerdict::kTakeWatchPage:
      break;
  }
  uint32_t prompt = 1;
  {
    auto key = OpenSettingsKey(true);
    if (key) prompt = ReadNumberOr(*key, kind == kBrowserIE ? "PromptIE" : "PromptFireFox", 1);
  }
  if (prompt == 1 && !Confirm({d.url, kind, d.verdict == CaptureVerdict::kTakeWatchPage}, env)) return 1;

  app::HandOffRecord rec;
  rec.command = app::kCmdNewDownload;
  rec.firstText = d.url;
  // A cookie text that does not fit the record is not cut into a wrong cookie.
  if (extras.cookieText.size() <= app::kHandOffTextMax) rec.secondText = extras.cookieText;
  app::HandOffBytes bytes = app::EncodeHandOffRecord(rec);
  app::PutHandOffReferrer(bytes, extras.referrer);
  const int sent = [&] {
    platform::HandOffClient client;
    if (!client.Connect(env.socketPath, env.replyTimeoutMs)) return app::kHandOffNotFound;
    if (bringToFront != 0) client.BringForward();
    return client.SendCopyData(bytes.data(), bytes.size()) ? app::kHandOffTaken : app::kHandOffRefused;
  }();
  if (sent == app::kHandOffTaken) return 0;
  if (sent == app::kHandOffRefused) return 1;
  return StartZelvoDM(program, folder, d.url, extras) ? 0 : 1;
}

}  // namespace

int RunLauncher(const app::CommandLineOptions& opts, const LauncherEnv& env, const UrlExtras& extras) {
  std::string installDir;
  {
    auto key = OpenSettingsKey(false);
    if (!key) return 1;
    ReadText(*key, "Install_Dir", installDir, kNotInstalled);
  }
  ReadLanguage();
  if (installDir.empty() || EqualsNoCase(installDir, kNotInstalled)) installDir = MachineInstallDir();
  if (installDir.empty() || EqualsNoCase(installDir, kNotInstalled)) return 1;
  const std::string program = installDir + "ZelvoDM";
  if (!IsFile(program)) return 1;

  if (Has(opts, "IE")) {
    // A URL from the Chromium family is decided like one from Firefox.
    if (Has(opts, "URL")) return HandleUrl(opts, kBrowserIE, program, installDir, env, extras);
    HandleSwitches(opts, kBrowserIE, env);
    return 0;
  }
  if (Has(opts, "MOZ")) {
    if (Has(opts, "URL")) return HandleUrl(opts, kBrowserMoz, program, installDir, env, extras);
    HandleSwitches(opts, kBrowserMoz, env);
    return 0;
  }
  return 1;
}

}  // namespace launcher
