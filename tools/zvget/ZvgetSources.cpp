#include "tools/zvget/ZvgetSources.h"

#include <cstdio>

#include "app/settings/SettingsStore.h"
#include "foundation/ServerFileName.h"
#include "foundation/ThreadLib.h"
#include "protocols/ProxySettingsFill.h"
#include "webanalysis/BatchPattern.h"
#include "webanalysis/HtmlPeeker.h"
#include "webanalysis/LinkHarvester.h"

namespace {

// Names come from pages and patterns: never a path of their own, a hidden
// file or a control character.
std::string PlainName(const std::string& name) {
  const std::string safe = SafeServerFileName(name);
  return safe.empty() ? std::string("index.html") : safe;
}

int FromBatch(ZvgetArgs& args, std::string& error) {
  batch::BatchSettings s;
  s.pattern = args.batch;
  s.kind = args.letters ? batch::SeriesKind::Letters : batch::SeriesKind::Numbers;
  auto from = batch::ParseSeriesValue(s.kind, args.from);
  auto to = batch::ParseSeriesValue(s.kind, args.to);
  if (!from || !to || args.from.size() > batch::kMaxValueChars || args.to.size() > batch::kMaxValueChars) {
    error = args.letters ? "--from and --to want up to five letters a to z"
                         : "--from and --to want numbers of up to five digits";
    return 0;
  }
  if (*to < *from) {
    error = "--to is smaller than --from";
    return 0;
  }
  if (!batch::HasSupportedScheme(s.pattern)) {
    error = "the pattern needs an http://, https://, ftp:// or mms:// address";
    return 0;
  }
  if (batch::FindPlaceholders(s.pattern).empty()) {
    error = "the pattern has no '#' to fill";
    return 0;
  }
  s.from = *from;
  s.to = *to;
  batch::BatchPreview pv = batch::GeneratePreview(s);
  if (pv.truncated) {
    error = "the range holds more than " + std::to_string(pv.rows.size()) + " addresses";
    return 0;
  }
  for (const auto& row : pv.rows) {
    args.urls.push_back(row.address);
    args.names.push_back(PlainName(row.file_name));
  }
  return 1;
}

int FromHarvest(ZvgetArgs& args, std::string& error) {
  harvest::CLinkHarvester harvester;
  harvest::HarvestRequest req;
  req.pageAddress = args.harvest;
  // The page is fetched as every download is: through the configured proxy
  // and with the configured user agent, read before the first request.
  CSettingsStore settings;
  settings.ApplyDefaults();
  settings.Load();
  protocols::ApplyUserAgentSetting(settings);
  req.proxy = protocols::ProxySettingsFromStore(settings);
  webanalysis::SetPeekerProxySettings(req.proxy);
  // The command line has no picture box: "img" pictures are always taken.
  req.takePictures = true;
  // A terminal user waits for a page far less patiently than a dialog does.
  req.answerTimeoutSec = 60;
  req.readTimeoutSec = 60;
  harvest::HarvestResult res;
  // The video analysis of ".html" pages runs on a registered thread.
  const bool ownRegistry = ThreadLib::Initialize() != 0;
  const int outcome = harvester.Run(req, res);
  if (ownRegistry) ThreadLib::Shutdown();
  if (outcome != harvest::kHarvestDone) {
    error = "the page " + PrintableText(args.harvest) + " cannot be fetched";
    return 0;
  }
  if (res.truncated) std::fprintf(stderr, "zvget: the page is too large; only its first links are taken\n");
  for (const auto& item : harvest::FilterItems(res.items, args.filter)) {
    args.urls.push_back(item.address);
    args.names.push_back(PlainName(item.name));
  }
  return 1;
}

}  // namespace

int CollectSources(ZvgetArgs& args, std::string& error) {
  args.urls.clear();
  args.names.clear();
  return args.batch.empty() ? FromHarvest(args, error) : FromBatch(args, error);
}

std::string DryRunText(const ZvgetArgs& args) {
  std::string out;
  for (size_t i = 0; i < args.urls.size(); ++i) {
    out += PrintableText(args.urls[i]);
    out += '\t';
    out += i < args.names.size() ? PrintableText(args.names[i]) : std::string();
    out += '\n';
  }
  return out;
}
