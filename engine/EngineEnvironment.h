// What the download engine reaches outside itself: the download list store it
// reports to, the settings it reads, and the questions it may have to ask the
// user. The GUI fills the callbacks; headless front ends leave them empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CDownloadListStore;
class CSettingsStore;

// What the authentication dialog shows.
struct CredentialsRequest {
  uint32_t urlId = 0;
  std::string site;      // scheme, host and a closing "/"
  std::string fileName;  // the download's file name
  std::string userName;  // the current answer, to edit
  std::string password;
  // True once the download was stopped: a question still waiting for the
  // user is then answered "cancel" (set by the job; may be empty).
  std::function<bool()> cancelled;
};

// Asks the user; 1 with the answer filled in when confirmed, 0 when cancelled.
using AskCredentialsFn = std::function<int(CredentialsRequest& request)>;
// A stored account of a site; 1 with user and password when one exists.
using SiteAccountFn = std::function<int(const std::string& site, std::string& user, std::string& password)>;
// The bytes still free for a file at path; 1 on success, 0 when unknown.
using FreeSpaceFn = std::function<int(const std::string& path, uint64_t* bytes)>;

struct EngineEnvironment {
  CDownloadListStore* store = nullptr;  // required
  CSettingsStore* settings = nullptr;   // none: the built-in defaults
  AskCredentialsFn askCredentials;      // none: every question is answered "cancel"
  SiteAccountFn siteAccount;            // none: the process-wide site accounts table
  // The user named the files: names from the server or from a redirect's
  // address do not replace them, and no category moves them elsewhere.
  bool keepNames = false;
  // none: the file system is asked (statvfs). Tests put a small disk here.
  FreeSpaceFn freeSpace;
  // Called once each time the service becomes idle after a download left it:
  // nothing runs, nothing waits, and the job that ended is gone from the
  // service (HasActiveJobs answers 0). On the ending job's thread, without
  // the service's lock: post, do not wait. Not called during Shutdown.
  std::function<void()> onIdle;
};
