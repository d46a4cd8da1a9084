/*
 * Turns one JSON request into one JSON reply, keeping a toolbar model for each browser tab. Handle
 * checks the fields a request type needs, finds or creates the tab, feeds the model and lets State
 * describe the result. A command does not return its navigation: the model calls back into the
 * tab's navigate field, and State moves that address into the reply. Because of this shared field,
 * State has to run after the model has handled the command.
 */
#include "toolband/nativehost/BandSession.h"

#include <nlohmann/json.hpp>

#include "toolband/core/BandIds.h"
#include "toolband/core/BandStrings.h"
#include "ui/panes/rules/SearchAddress.h"

namespace bandnative {

namespace {

using nlohmann::json;
using namespace toolband;

// The replace handler turns invalid UTF-8 into U+FFFD; the default handler of dump would throw.
std::string Error(const std::string& what, int64_t seq) {
  json j = {{"type", "error"}, {"error", what}, {"seq", seq}};
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A text field; "" when missing, nullopt-like false when of another type or
// holding a zero character.
bool TextField(const json& j, const char* name, std::string& out) {
  const auto it = j.find(name);
  // A missing or null field counts as success and leaves out alone, so the caller's initial value
  // stands.
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return out.find('\0') == std::string::npos;
}

// Accepts JSON integers only: 5 passes, while 5.0 and "5" do not. On failure out keeps its value,
// which lets Handle use 0 for a missing seq.
bool NumberField(const json& j, const char* name, int64_t& out) {
  const auto it = j.find(name);
  if (it == j.end() || !it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

json MenuJson(const std::vector<MenuItem>& items) {
  json a = json::array();
  for (const MenuItem& m : items) {
    // Id 0 marks a separator, which goes out without id, text or check mark.
    if (m.id == 0) {
      a.push_back({{"separator", true}});
    } else {
      a.push_back({{"id", m.id}, {"text", m.text}, {"checked", m.checked}});
    }
  }
  return a;
}

}  // namespace

BandSession::BandSession(uint32_t language) : german_(language != kLangEnglish) {}

// The window matters only when the tab is created; a known tab is returned as it is.
BandSession::Tab& BandSession::TabFor(int64_t id, uint64_t window) {
  auto it = tabs_.find(id);
  if (it != tabs_.end()) return *it->second;
  auto tab = std::make_unique<Tab>();
  Tab* t = tab.get();
  t->window = window;
  t->model = std::make_unique<CBandToolBarModel>(german_);
  BandBrowser browser;
  browser.window = window;
  // Capturing the raw pointer works because the Tab lives on the heap and keeps its address when
  // the unique_ptr moves into the map. The model that holds these callbacks belongs to the same
  // Tab.
  browser.navigate = [t](const std::string& url) { t->navigate = url; };
  browser.locationURL = [t] { return t->url; };
  t->model->SetBrowser(std::move(browser));
  tabs_.emplace(id, std::move(tab));
  return *t;
}

std::string BandSession::State(int64_t id, Tab& tab, int64_t seq) {
  const CBandToolBarModel& m = *tab.model;
  json j = {{"type", "state"},
            {"tab", id},
            {"seq", seq},
            {"count", m.Videos().Size()},
            {"videoCaption", m.VideoCaption()},
            {"videoEnabled", m.VideoButtonEnabled()},
            {"kind", m.SearchKind()},
            {"searchCaption", m.SearchCaption()},
            {"cue", m.CueText()},
            {"history", m.History().Texts()}};
  json buttons = json::object();
  for (uint32_t b : {kBtnHome, kBtnSearch, kBtnNews, kBtnVideos, kBtnMaps, kBtnLocal, kBtnVideoSites,
                     kBtnSoftwareSites, kBtnMusicSites, kBtnNew, kBtnDownload, kBtnVideoList}) {
    // These buttons show a text with a number of its own, while their tip uses the button id:
    // kBtnHome shows text 108 and has BandText(kBtnHome) as its tip. Buttons not listed use the
    // button id for both.
    static const std::map<uint32_t, uint32_t> kCaptions = {{kBtnHome, 108},         {kBtnVideoSites, 102},
                                                           {kBtnSoftwareSites, 103}, {kBtnMusicSites, 104},
                                                           {kBtnNew, 105},          {kBtnDownload, 106}};
    const auto c = kCaptions.find(b);
    std::string text = c != kCaptions.end() ? BandText(c->second, german_) : BandText(b, german_);
    // The captions of these two change with the model's state, so they replace the fixed text.
    if (b == kBtnSearch) text = m.SearchCaption();
    if (b == kBtnVideoList) text = m.VideoCaption();
    buttons[std::to_string(b)] = {{"id", LocalCommand(b, german_)}, {"text", text}, {"tip", BandText(b, german_)}};
  }
  j["buttons"] = buttons;
  json menus = json::object();
  for (uint32_t menu : {kMenuZelvo, kMenuDownload, kMenuSearch, kMenuVideoList, kMenuVideoSites, kMenuSoftwareSites,
                        kMenuMusicSites}) {
    menus[std::to_string(menu)] = MenuJson(m.Menu(menu));
  }
  j["menus"] = menus;
  if (!tab.navigate.empty()) j["navigate"] = tab.navigate;
  // Cleared once reported, so the next state reply does not send the tab to the same address
  // again.
  tab.navigate.clear();
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string BandSession::Handle(const std::string& text) {
  // With exceptions off, a syntax error gives a discarded value instead of a throw.
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error("the request is not a JSON object", 0);
  int64_t seq = 0;
  NumberField(j, "seq", seq);
  std::string type;
  if (!TextField(j, "type", type)) return Error("type is not a text", seq);
  // Answered before the tab is looked up, since this search needs neither a tab nor a model.
  if (type == "searchSelection") {
    std::string words;
    if (!TextField(j, "text", words)) return Error("text is not a text", seq);
    json r = {{"type", "navigate"}, {"url", search::SearchAddress(0, words)}, {"seq", seq}};
    return r.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  int64_t tabId = 0;
  if (!NumberField(j, "tab", tabId)) return Error("the request names no tab", seq);
  if (type == "closed") {
    // Erasing an unknown tab does nothing and gets the same reply. TabFor is not used here, as it
    // would create the tab that is being closed.
    tabs_.erase(tabId);
    return json({{"type", "closed"}, {"tab", tabId}, {"seq", seq}}).dump();
  }
  int64_t window = 0;
  if (!NumberField(j, "window", window)) return Error("the request names no window", seq);
  Tab& tab = TabFor(tabId, static_cast<uint64_t>(window));
  std::string url;
  if (!TextField(j, "url", url)) return Error("url is not a text", seq);
  if (type == "tab") return State(tabId, tab, seq);
  if (type == "video") {
    DetectedVideo v;
    if (!TextField(j, "title", v.narrowTitle)) return Error("title is not a text", seq);
    // In a video request url is the address of the video, not of the page, which is why tab.url is
    // assigned only after this branch.
    v.URL = url;
    if (v.URL.empty()) return Error("the video has no address", seq);
    // The video goes in as an encoded record, so it takes the model's OnCopyData path. titleKind
    // stays 0, which marks the narrow title as the valid one.
    const app::HandOffBytes rec = EncodeVideoRecord(v);
    tab.model->OnCopyData(rec.data(), rec.size());
    return State(tabId, tab, seq);
  }
  // Must be set before OnCommand, because the model reads the page address through locationURL.
  tab.url = url;
  if (type == "state") return State(tabId, tab, seq);
  if (type == "command") {
    int64_t id = 0;
    // The upper bound, 4294967295, makes the cast to uint32_t below lossless.
    if (!NumberField(j, "id", id) || id < 0 || id > 0xFFFFFFFFLL) return Error("the command has no id", seq);
    std::string words;
    if (!TextField(j, "text", words)) return Error("text is not a text", seq);
    // The search text holds for this one command; it is removed afterwards so that no later call
    // sees old words.
    tab.model->searchText = [words] { return words; };
    tab.model->OnCommand(static_cast<uint32_t>(id));
    tab.model->searchText = nullptr;
    return State(tabId, tab, seq);
  }
  return Error("unknown request type", seq);
}

}  // namespace bandnative
