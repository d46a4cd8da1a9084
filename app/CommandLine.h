// The program's own command line and the start request it fills.
//
// Options are written "/" or "-", a key, ":" and a value ("/URL:http://host/a.zip",
// "-newdownload:", "/TITLE:\"two words\""). The scan runs over the whole line:
// it jumps to the next "-" or "/", reads a key up to a blank or ":", and a value
// up to the next blank or, when it starts with a double quote, up to the closing
// quote. Text between options is skipped, keys compare case-sensitively, the
// first value of a repeated key wins and unknown keys are ignored, so callers may
// put anything between the options.
//
// On Linux the line is built from argv[1..] (CommandLineFromArgs): the program's
// own path would otherwise be read as a row of options, since it is made of "/".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

// The web address handed over with the show-options request; the receiver ignores it.
extern const char kShowOptionsAddress[];

// Link type of a plain URL start: add the URL as a download.
constexpr int32_t kLinkTypeAddDownload = 6;

struct StartRequest {
  std::string URL;
  bool hasURL = false;
  int32_t linkType = kLinkTypeAddDownload;
  int32_t command = 0;           // 0, 1 (showoptions), 4 (newdownload) or 13 (videodownload)
  std::string cookieText;        // read from the file named by the cookie option
  std::string titleNarrow;       // UTF-8
  std::u16string titleWide;      // UTF-16
  bool startMinimized = false;
  // The page the URL was found on, from the referrer option that the browser
  // host adds; it rides behind the URL in the hand-off record (HandOffReferrer.h).
  std::string referrer;
};

using CommandLineOptions = std::vector<std::pair<std::string, std::string>>;

// The key/value pairs of a line in the order they were first recorded.
CommandLineOptions ParseCommandLineOptions(std::string_view line);

// Fills req from the line. 1 on success. 0 for a malformed line (a TITLE-WCHAR
// value that is not Base64 of UTF-16LE text, or a URL too long to hand over):
// error gets a one-line message for the user and req and the cookie file are
// left as they were. A cookie file that cannot be read (missing, not a regular
// file) is ignored and left in place; a readable one is read and then deleted.
int ParseCommandLine(std::string_view line, StartRequest& req, std::string* error = nullptr);

// Joins argv[1..argc-1] with blanks. A word that is one option whose value holds a
// blank or starts with a double quote ("/TITLE:two words", as a shell hands it
// over) gets its value quoted, with every double quote inside written as %22, so
// it reads back as one value and never as options of its own.
std::string CommandLineFromArgs(int argc, const char* const* argv);

// Decoders used by the title options (exposed for tests and the fuzz targets).
// Strict Base64 (standard alphabet, "=" padding optional): 0 on any other text.
int DecodeBase64(std::string_view in, std::string& out);
// The percent-escaped UTF-8 title decoding of the TITLE-UTF8 option.
std::u16string DecodeTitleUtf8(std::string_view in);

}  // namespace app
