#include "app/AddDownload.h"

#include "app/NewDownloadRules.h"

#include <memory>
#include <vector>

#include "app/ZelvoDoc.h"
#include "engine/JobParams.h"
#include "foundation/FileHelpers.h"
#include "foundation/SafeFileName.h"
#include "foundation/TextOps.h"
#include "foundation/URLString.h"
#include "foundation/UrlLogin.h"
#include "webanalysis/VideoPage.h"

namespace app {

namespace {

std::string LowerExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return ToLowerAscii(name.substr(dot + 1));
}

int32_t StatusForStartMode(int32_t mode) {
  if (mode == kStartModeNow) return kStatusQueued;
  if (mode == kStartModeScheduled) return kStatusScheduled;
  return kStatusManual;
}

}  // namespace

uint32_t CategoryForName(CDownloadListStore& store, const std::string& name) {
  const std::string ext = LowerExtension(name);
  if (ext.empty()) return 0;
  // Breadth first from the root; the bound keeps a damaged tree from
  // turning the walk into an endless one.
  std::vector<uint32_t> parents{kCategoryRoot};
  for (size_t i = 0; i < parents.size() && i < 10000; ++i) {
    for (const CategoryRecord& c : store.GetSubCategories(parents[i])) {
      for (const std::string& e : c.FileExt)
        if (ToLowerAscii(e) == ext) return c.CATEGORYID;
      parents.push_back(c.CATEGORYID);
    }
  }
  return 0;
}

AddDownloadFields PrepareAddDownload(const AddDownloadInput& input, CSettingsStore& settings,
                                     CDownloadListStore& store) {
  AddDownloadFields f;
  // Step 1: a login in the address becomes the download's login.
  const UrlLogin login = SplitUrlLogin(input.url);
  f.url = login.url;
  if (login.found) {
    f.login = true;
    f.userName = login.user;
    f.password = login.password;
  }
  // Step 2.
  f.folder = settings.GetCompletion().DownloadDir;
  f.fileName = MakeSafeFileName(input.name.empty() ? FileNameFromUrl(f.url) : input.name);
  f.cookieText = input.cookieText;
  f.referrer = input.referrer;
  if (webanalysis::IsDailymotionUrl(f.url)) {
    f.analyseVideo = true;
    f.connections = 1;  // the page's video is fetched over one connection
  }
  // Step 3 without the dialog: the category by extension, its folder.
  const GeneralSettings general = settings.GetGeneral();
  if (general.AutoCategorize) {
    f.categoryId = CategoryForName(store, f.fileName);
    CategoryRecord c;
    if (f.categoryId != 0 && store.GetCategory(f.categoryId, c) && !c.Dir.empty()) f.folder = c.Dir;
  }
  if (f.connections == 0) f.connections = settings.GetConnection().ConcurrentConnections;
  f.startMode = input.skipDialog ? input.startMode : static_cast<int32_t>(general.StartSetting);
  return f;
}

AddDownloadOutput CommitAddDownload(CZelvoDoc& doc, const AddDownloadFields& fields) {
  AddDownloadOutput out;
  // Step 4.
  std::string url = TrimWhite(fields.url);
  if (url.empty()) {
    out.messageId = kIdsAddEmptyUrl;
    return out;
  }
  std::string name = fields.fileName.empty() ? MakeSafeFileName(FileNameFromUrl(url)) : fields.fileName;
  // An address typed or handed over with plain blanks in its file name would
  // put them into the request line.
  if (FileNameFromUrl(url).find(' ') != std::string::npos) url = EncodeUrlFileName(url);
  std::string page = url;
  if (webanalysis::IsYouTubeWatchUrl(page)) {
    const std::string text = MakeSafeFileName(doc.Text(kIdsAddYouTubeName));
    if (!text.empty()) name = text;
  }
  CSettingsStore& settings = doc.Settings();
  uint32_t retryCount = 5, retryForever = 0;
  settings.GetRetrySettings(retryCount, retryForever);
  const std::string folder = fields.folder.empty() ? settings.GetCompletion().DownloadDir : fields.folder;

  // Step 5.
  DownloadRecord rec;
  rec.URLorg = url;
  rec.URL = url;
  rec.FileName = JoinPath(folder, name);
  rec.Cookie = fields.cookieText;
  rec.Referrer = fields.referrer;
  rec.CatID = fields.categoryId;
  rec.SplitDownloadNum = fields.connections != 0 ? fields.connections : settings.GetConnection().ConcurrentConnections;
  if (rec.SplitDownloadNum == 0) rec.SplitDownloadNum = 1;
  rec.Priority = fields.priority <= 5 ? fields.priority : 5;
  rec.Comment = fields.comment;
  rec.LiveStopOnConnectLost = fields.liveStopOnConnectLost;
  rec.ExpectedRecordingMinutes = fields.expectedRecordingMinutes;
  if (fields.login) {
    rec.UserName = fields.userName;
    rec.Passwd = fields.password;
  }
  rec.Status = StatusForStartMode(fields.startMode);
  rec.StartStatus = rec.Status;

  // Step 6.
  CDownloadListStore& store = doc.Store();
  uint32_t id = 0;
  const int added = store.Add(rec, id);
  const bool showStatus = settings.GetGeneral().ShowDownloadStatus != 0;
  if (added == 2) {
    out.messageId = kIdsAddFailed;
    return out;
  }
  out.id = id;
  if (added == 1) {
    out.outcome = AddOutcome::kListedAlready;
    out.showStatus = showStatus;
    if (!showStatus) out.messageId = kIdsAddListedAlready;
    return out;
  }
  out.outcome = AddOutcome::kAdded;
  if (fields.startMode == kStartModeNow) {
    DownloadRecord stored;
    if (store.GetDownload(id, stored)) {
      auto params = std::make_unique<JobParams>(JobParamsFromRecord(stored, retryCount, retryForever));
      out.started = doc.DownloadService().AddDownload(id, stored.Priority, std::move(params)) != 0;
    }
    out.showStatus = showStatus;
  }
  return out;
}

AddDownloadOutput AddDownload(CZelvoDoc& doc, const AddDownloadInput& input) {
  AddDownloadFields fields = PrepareAddDownload(input, doc.Settings(), doc.Store());
  // The window's new download dialog completes the fields; without a window
  // the fields are taken as the dialog would have opened with them.
  if (!input.skipDialog) {
    if (NewDownloadDialogFn dialog = GetNewDownloadDialog()) {
      if (!dialog(fields)) return AddDownloadOutput{};  // cancelled: nothing to say
    }
  }
  return CommitAddDownload(doc, fields);
}

}  // namespace app
