/*
 * Finds the installation folder, starts programs from it, and hands requests to a running instance
 * over a socket. A detected video can be turned into either form: argument words for a new process
 * or a record for the running one. Send returning 0 is the caller's signal to start a program
 * instead.
 */
#include "toolband/core/BandLaunch.h"

#include "app/settings/SettingsKey.h"
#include "platform/HandOffChannel.h"
#include "platform/Registry.h"
#include "platform/Spawn.h"

namespace toolband {

namespace {

// Gives "" when the key or value is missing or is not text. The data may carry a terminating zero,
// so the string is cut at the first one; without one, it is kept whole.
std::string TextValue(platform::RegRoot root) {
  auto key = platform::RegKey::Open(root, kSettingsKeyPath, false);
  platform::RegValue v;
  if (!key || !key->QueryValue("Install_Dir", v) || v.type != platform::RegType::Text) return {};
  std::string s(v.data.begin(), v.data.end());
  return s.substr(0, s.find('\0'));
}

bool Usable(const std::string& dir) { return !dir.empty() && dir != "123"; }

}  // namespace

std::string InstallFolder() {
  std::string dir = TextValue(platform::RegRoot::CurrentUser);
  // The machine's value is read only if the user's is unusable, and it has to pass the same test.
  if (!Usable(dir)) dir = TextValue(platform::RegRoot::LocalMachine);
  if (!Usable(dir)) return {};
  return StripTrailingSlashes(dir);
}

int StartInstalled(const std::string& program, const std::vector<std::string>& args) {
  const std::string folder = InstallFolder();
  if (folder.empty()) return 0;
  // A folder of "/" is replaced by nothing, so the path reads "/program" and not "//program".
  const std::string path = (folder == "/" ? std::string() : folder) + "/" + program;
  pid_t pid = -1;
  if (!platform::SpawnProcessIn(path, args, folder, &pid)) return 0;
  platform::DetachProcess(pid);
  return 1;
}

// Encodes three bytes as four characters and pads the rest with "=". The single byte "A" (0x41)
// gives "QQ==". The casts to uint8_t matter: a negative char would spread its sign bits over the
// other bytes of n.
std::string EncodeBase64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// The characters are read as unsigned so that UTF-8 bytes from 0x80 up do not count as control
// characters. A title with accents but no blank can thus stay narrow, and so can an empty one.
bool TitleNeedsWide(const std::string& t) {
  for (unsigned char c : t) {
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'') return true;
  }
  return false;
}

std::vector<std::string> VideoDownloadArgs(const DetectedVideo& v) {
  std::vector<std::string> args = {"/videodownload:", "/URL:" + v.URL};
  if (v.titleKind == 0 && !TitleNeedsWide(v.narrowTitle)) {
    args.push_back("/TITLE:" + v.narrowTitle);
    return args;
  }
  // A narrow title that holds a blank, quote or control character is converted from UTF-8 first,
  // so both kinds are sent in the same form.
  const std::u16string wide = v.titleKind == 1 ? v.wideTitle : Utf8To16(v.narrowTitle);
  std::string bytes;
  for (char16_t u : wide) {
    // The low byte goes first whatever the machine's byte order. "A" becomes the bytes 41 00 and
    // ends up as "QQA=".
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  args.push_back("/TITLE-WCHAR:" + EncodeBase64(bytes));
  return args;
}

// Unlike the argument words, the record takes a narrow title as it is, blanks and quotes included;
// titleKind alone decides the form.
app::HandOffRecord VideoDownloadRecord(const DetectedVideo& v) {
  app::HandOffRecord rec;
  rec.command = app::kCmdVideoDownload;
  if (v.titleKind == 1) {
    rec.option = app::kTitleWide;
    rec.wideTitle = v.wideTitle;
  } else {
    rec.option = app::kTitleNarrow;
    rec.firstText = v.narrowTitle;
  }
  rec.secondText = v.URL;
  return rec;
}

int ZelvoLink::Send(const app::HandOffRecord& rec, bool bringForward, bool protectedBrowser) const {
  platform::HandOffClient client;
  if (!client.Connect(socketPath_, timeoutMs_)) return 0;
  // Comes before the test for a protected browser, so that the running window is brought forward
  // in that case too.
  if (bringForward) client.BringForward();
  // A protected browser may not send records: ZelvoDM is started instead, and
  // its second start hands the request over.
  if (protectedBrowser) return 0;
  const app::HandOffBytes bytes = app::EncodeHandOffRecord(rec);
  client.SendCopyData(bytes.data(), bytes.size());
  return 1;
}

int ZelvoLink::BringForward() const {
  platform::HandOffClient client;
  if (!client.Connect(socketPath_, timeoutMs_)) return 0;
  client.BringForward();
  return 1;
}

}  // namespace toolband
