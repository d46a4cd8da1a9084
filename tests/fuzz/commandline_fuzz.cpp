// The command-line parser on arbitrary lines, and the record a parsed request
// becomes: decoding what was encoded must give it back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/CommandLine.h"
#include "app/HandOffRecord.h"
#include "app/SingleInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  // The cookie option reads and deletes the file it names: never let generated
  // input name a real file. The key is case-sensitive, so this disables it.
  for (size_t at = line.find("cookie"); at != std::string::npos; at = line.find("cookie", at)) line[at] = 'C';

  app::ParseCommandLineOptions(line);
  app::DecodeTitleUtf8(line);
  std::string bytes;
  app::DecodeBase64(line, bytes);

  app::StartRequest req;
  std::string err;
  if (!app::ParseCommandLine(line, req, &err)) return 0;
  if (req.URL.size() > app::kHandOffTextMax) std::abort();
  app::HandOffRecord rec;
  if (!app::BuildHandOffRecord(req, rec)) return 0;
  const app::HandOffBytes b = app::EncodeHandOffRecord(rec);
  app::HandOffRecord back;
  if (!app::DecodeHandOffRecord(b.data(), b.size(), back)) std::abort();
  if (back.command != rec.command || back.option != rec.option) std::abort();
  // The URL always fits and is not cut (texts stop at a zero byte, which a
  // command line cannot hold).
  const std::string& url = rec.command == app::kCmdVideoDownload ? back.secondText : back.firstText;
  if (url != req.URL.substr(0, req.URL.find('\0'))) std::abort();
  return 0;
}
