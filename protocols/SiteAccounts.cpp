/*
 * Keeps login data per site in a map and moves it to and from the registry as enciphered binary
 * values numbered from 0. The map key is the lower-cased account name, while the account itself
 * keeps the name as entered. The load and save functions without arguments open the registry keys
 * and read the cipher key, then call the overloads that do the work. The map is used only under
 * the mutex and results are copied out, so callers hold no reference into the table.
 */
#include "protocols/SiteAccounts.h"

#include <iterator>

#include "app/settings/Cipher.h"
#include "app/settings/SettingsKey.h"
#include "platform/Registry.h"
#include "protocols/LineReader.h"
#include "recordstore/NameValueList.h"

namespace protocols {
namespace {

constexpr char kAccountName[] = "Accountname";
constexpr char kUserName[] = "Username";
constexpr char kPassword[] = "Password";

}  // namespace

std::string SiteOfUrl(const std::string& url) {
  size_t slash = std::string::npos;
  size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    slash = url.find('/', from);
    if (slash == std::string::npos) return url + "/";
    from = slash + 1;
  }
  return url.substr(0, slash + 1);
}

CSiteAccounts& CSiteAccounts::Instance() {
  static CSiteAccounts table;
  return table;
}

void CSiteAccounts::AddAccount(const SiteAccount& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  accounts_[ToLower(account.accountName)] = account;
}

int CSiteAccounts::FindAccount(const std::string& name, SiteAccount& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = accounts_.find(ToLower(name));
  if (it == accounts_.end()) return 0;
  out = it->second;
  return 1;
}

// Takes no lock, because FindAccount locks the mutex and a std::mutex must not be locked twice by
// one thread. An account is found this way only if its name has the form SiteOfUrl gives, closing
// slash included.
int CSiteAccounts::FindAccountForUrl(const std::string& url, SiteAccount& out) {
  return FindAccount(SiteOfUrl(url), out);
}

int CSiteAccounts::RemoveAccount(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return accounts_.erase(ToLower(name)) != 0 ? 1 : 0;
}

int CSiteAccounts::UpdateAccount(const std::string& oldName, const SiteAccount& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = accounts_.find(ToLower(oldName));
  if (it == accounts_.end()) return 0;
  // The old entry goes first: if the new name differs only in letter case, both keys are equal and
  // erasing afterwards would remove the new contents.
  accounts_.erase(it);
  accounts_[ToLower(account.accountName)] = account;
  return 1;
}

uint32_t CSiteAccounts::AccountCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(accounts_.size());
}

// Walks the map from its start, so the cost grows with the position. A position holds only until
// the table changes; another thread may add or remove accounts between two calls.
int CSiteAccounts::AccountAt(uint32_t position, SiteAccount& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (position >= accounts_.size()) return 0;
  auto it = accounts_.begin();
  std::advance(it, position);
  out = it->second;
  return 1;
}

void CSiteAccounts::RemoveAllAccounts() {
  std::lock_guard<std::mutex> lock(mutex_);
  accounts_.clear();
}

// Adds to what the table holds rather than replacing it, and stops at the first value that is
// missing, not binary or unreadable; accounts entered before that point stay.
int CSiteAccounts::LoadAccounts(platform::RegKey& accountsKey, const std::vector<uint8_t>& cipherKey) {
  for (uint32_t n = 0;; ++n) {
    platform::RegValue value;
    if (!accountsKey.QueryValue(std::to_string(n), value) || value.type != platform::RegType::Binary) break;
    std::vector<uint8_t> plain;
    if (!DecipherBytes(cipherKey, value.data, plain) || plain.empty()) break;
    NameValueList list;
    if (!list.Parse(plain.data(), plain.size())) break;
    SiteAccount account;
    if (!list.GetText(kAccountName, account.accountName)) break;
    // Only the account name is required; the results for the user name and password are not
    // checked, so an account without them is still entered.
    list.GetText(kUserName, account.userName);
    list.GetText(kPassword, account.password);
    std::lock_guard<std::mutex> lock(mutex_);
    accounts_.emplace(ToLower(account.accountName), account);  // the first one of a name wins
  }
  return 1;
}

int CSiteAccounts::SaveAccounts(platform::RegKey& accountsKey, const std::vector<uint8_t>& cipherKey) {
  // Works on a copy, so that other threads can use the table while the accounts are enciphered and
  // written.
  std::vector<SiteAccount> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [name, account] : accounts_) all.push_back(account);
  }
  int ok = 1;
  for (size_t n = 0; n < all.size(); ++n) {
    NameValueList list;
    list.SetText(kAccountName, all[n].accountName);
    list.SetText(kUserName, all[n].userName);
    list.SetText(kPassword, all[n].password);
    std::vector<uint8_t> cipher;
    if (!EncipherBytes(cipherKey, list.Serialize(), cipher) ||
        !accountsKey.SetValue(std::to_string(n), platform::RegValue::FromBinary(cipher)))
      ok = 0;
  }
  // The loader stops at the first missing value, so this ends a list that shrank.
  accountsKey.DeleteValue(std::to_string(all.size()));
  return ok;
}

int CSiteAccounts::LoadAccounts() {
  auto settings = OpenSettingsKey(true);
  auto accounts = platform::RegKey::Open(platform::RegRoot::CurrentUser, kAccountsKeyPath, true);
  if (!settings || !accounts) return 0;
  std::vector<uint8_t> key;
  // The key is kept by a secret service that does not answer now.
  if (!ReadCipherKey(*settings, key)) return 0;
  return LoadAccounts(*accounts, key);
}

int CSiteAccounts::SaveAccounts() {
  auto settings = OpenSettingsKey(true);
  auto accounts = platform::RegKey::Open(platform::RegRoot::CurrentUser, kAccountsKeyPath, true);
  if (!settings || !accounts) return 0;
  std::vector<uint8_t> key;
  // Without the key the stored accounts stay as they are: the table may be
  // empty only because they could not be read.
  if (!ReadCipherKey(*settings, key)) return 0;
  return SaveAccounts(*accounts, key);
}

}  // namespace protocols
