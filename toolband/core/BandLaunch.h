// How the toolbar's commands reach ZelvoDM: the hand-off channel when it runs
// (a found instance in a protected browser is brought forward but not sent
// records: the toolbar starts a program instead), else the installed program
// started with each option its own argument word, never through a shell.
#pragma once

#include <string>
#include <vector>

#include "app/HandOffRecord.h"
#include "toolband/core/VideoList.h"

namespace toolband {

// The installation folder: the current user's "Install_Dir" unless missing,
// empty or the installer's "123" placeholder, else the machine's; without
// trailing slashes. "" when there is none (nothing is written either way).
std::string InstallFolder();

// Starts <install folder>/<program> with args, working folder the
// installation folder. 1 when it started; 0 when there is no installation
// folder or the program could not be started.
int StartInstalled(const std::string& program, const std::vector<std::string>& args);

// The argument words that start a video download of v when ZelvoDM does not
// run. A narrow title goes as "/TITLE:" only when it holds no blank, quote or
// control character; any other title goes as "/TITLE-WCHAR:" with the Base64
// of its UTF-16LE bytes, so that no title can read as options of its own.
std::vector<std::string> VideoDownloadArgs(const DetectedVideo& v);
bool TitleNeedsWide(const std::string& narrowTitle);
std::string EncodeBase64(const std::string& bytes);

// The record of a video download (command 13).
app::HandOffRecord VideoDownloadRecord(const DetectedVideo& v);

class ZelvoLink {
 public:
  // socketPath "" = the user's hand-off socket.
  explicit ZelvoLink(std::string socketPath = {}, int timeoutMs = 5000)
      : socketPath_(std::move(socketPath)), timeoutMs_(timeoutMs) {}

  // Finds ZelvoDM (bringing it forward when asked); when found and the browser
  // is not protected, hands rec over and returns 1. 0 when it was not
  // reachable: the caller starts a program then.
  int Send(const app::HandOffRecord& rec, bool bringForward, bool protectedBrowser) const;
  // Only finds it and brings it forward; 1 when found.
  int BringForward() const;

 private:
  std::string socketPath_;
  int timeoutMs_;
};

}  // namespace toolband
