/*
 * Keeps recent search texts in memory and mirrors them in one registry key. Add reorders the list
 * and rewrites the key through Store, which numbers the texts from 1; Load sorts by those numbers
 * to restore the order. Clear empties both copies.
 */
#include "toolband/core/SearchHistory.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/NameFold.h"
#include "platform/Registry.h"

namespace toolband {

namespace {

using platform::RegKey;
using platform::RegRoot;

bool SameName(const std::string& a, const std::string& b) { return platform::FoldName(a) == platform::FoldName(b); }

}  // namespace

bool SearchHistory::Add(const std::string& text) {
  if (text.empty()) return false;
  // Equal texts go before the insert, so a repeated search moves to the top in its latest
  // spelling: "Cats" replaces "cats".
  texts_.erase(std::remove_if(texts_.begin(), texts_.end(), [&](const std::string& t) { return SameName(t, text); }),
               texts_.end());
  texts_.insert(texts_.begin(), text);
  if (texts_.size() > kHistoryMax) texts_.resize(kHistoryMax);
  Store();
  return true;
}

void SearchHistory::Clear() {
  texts_.clear();
  RegKey::DeleteKey(RegRoot::CurrentUser, kHistoryKeyPath);
}

void SearchHistory::Load() {
  texts_.clear();
  auto key = RegKey::Open(RegRoot::CurrentUser, kHistoryKeyPath, false);
  if (!key) return;
  std::vector<std::pair<uint32_t, std::string>> rows;
  for (const std::string& name : key->ValueNames()) {
    platform::RegValue v;
    if (name.empty() || !key->QueryValue(name, v)) continue;
    // A value without a usable number gets the largest position and so sorts behind the numbered
    // ones.
    uint32_t pos = UINT32_MAX;
    if (v.type == platform::RegType::Number && v.data.size() == 4) {
      pos = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
    }
    rows.emplace_back(pos, name);
  }
  // Names come sorted; a stable sort keeps that order among equal numbers.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& r : rows) {
    if (texts_.size() == kHistoryMax) break;
    texts_.push_back(std::move(r.second));
  }
}

void SearchHistory::Store() const {
  // Deleting the key first removes names that have left the list; writing alone would keep them
  // and Load would bring them back.
  RegKey::DeleteKey(RegRoot::CurrentUser, kHistoryKeyPath);
  auto key = RegKey::Open(RegRoot::CurrentUser, kHistoryKeyPath, true);
  if (!key) return;
  for (size_t i = 0; i < texts_.size(); ++i) {
    key->SetValue(texts_[i], platform::RegValue::FromNumber(static_cast<uint32_t>(i + 1)));
  }
}

}  // namespace toolband
