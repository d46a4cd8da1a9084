// The capture filter of ZVLauncher: whether an address that a browser is about
// to download goes to ZelvoDM or stays with the browser. Plain text rules, no
// registry and no windows, so the browser host and the launcher decide alike.
#pragma once

#include <string>
#include <vector>

namespace launcher {

// The extensions captured when the user never changed the list.
extern const char kDefaultExtensionsEnabled[];

// The watch-page addresses (plain and secure) whose downloads are the video
// behind the page.
extern const char kWatchPagePrefix[];
extern const char kSecureWatchPagePrefix[];

struct CaptureSettings {
  uint32_t capture = 1;                               // CaptureFirefox / CaptureIE
  std::string ignoreSites;                            // "a.example;b.example"
  std::string extensionsEnabled = kDefaultExtensionsEnabled;  // "ZIP RAR ..."
};

enum class CaptureVerdict {
  kToBrowser,        // the browser keeps the download (exit code 1)
  kToBrowserInfo,    // the same, after the information dialog (capture is off for a watch page)
  kTake,             // ZelvoDM takes it: confirm (with the choice shown) when the prompt is on
  kTakeWatchPage,    // ZelvoDM takes it: confirm with the choice hidden
};

struct CaptureDecision {
  CaptureVerdict verdict = CaptureVerdict::kToBrowser;
  std::string url;   // the address to hand over (trailing quotes gone, watch page rewritten)
};

// Decides for the value of the URL option.
CaptureDecision DecideCapture(const std::string& urlValue, const CaptureSettings& s);

// Pieces of an address the confirm dialog shows: the text between the second
// and the third "/" (the host of scheme://host/path), and the text after the
// last "/" cut at the first "?".
std::string WebSiteOf(const std::string& url);
std::string FileNameOf(const std::string& url);

// The extension as the filter sees it: the text after the last "." (the whole
// address without one), lower-cased, cut at the first "?".
std::string ExtensionOf(const std::string& url);

}  // namespace launcher
