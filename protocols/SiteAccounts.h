// Site accounts: a user name and password stored once per site, so that a
// download from that site answers an authentication request without asking.
// One process-wide table, keyed by the account name in lower case, loaded from
// the "Accounts" sub-key of the settings key at start-up and saved at exit;
// every value there is an enciphered name/value list.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class RegKey;
}

namespace protocols {

struct SiteAccount {
  std::string accountName;  // the site: scheme "://" host "/"
  std::string userName;
  std::string password;
  bool operator==(const SiteAccount&) const = default;
};

// The site of a URL: everything up to and including its third "/" (the whole
// URL with a "/" added when it has no third one).
std::string SiteOfUrl(const std::string& url);

class CSiteAccounts {
 public:
  // The process-wide table.
  static CSiteAccounts& Instance();

  CSiteAccounts() = default;
  CSiteAccounts(const CSiteAccounts&) = delete;
  CSiteAccounts& operator=(const CSiteAccounts&) = delete;

  // Enters the account under its lower-cased name, replacing one of that name.
  void AddAccount(const SiteAccount& account);
  // 1 and a copy of the account of that name (any letter case), or 0.
  int FindAccount(const std::string& name, SiteAccount& out);
  // The account for a download's URL: looked up by its site.
  int FindAccountForUrl(const std::string& url, SiteAccount& out);
  int RemoveAccount(const std::string& name);
  // When an account of oldName exists it takes the new contents and moves to
  // the new name (replacing an account there). 1/0.
  int UpdateAccount(const std::string& oldName, const SiteAccount& account);
  uint32_t AccountCount();
  // Positions follow the table's own order (names in lower case, sorted). 1/0.
  int AccountAt(uint32_t position, SiteAccount& out);
  void RemoveAllAccounts();

  // From / to the "Accounts" sub-key of the current user's settings key, with
  // the settings' cipher key. 1, or 0 when the registry could not be opened.
  int LoadAccounts();
  int SaveAccounts();
  // The same on given keys (values "0", "1", ...).
  int LoadAccounts(platform::RegKey& accountsKey, const std::vector<uint8_t>& cipherKey);
  int SaveAccounts(platform::RegKey& accountsKey, const std::vector<uint8_t>& cipherKey);

 private:
  std::mutex mutex_;
  std::map<std::string, SiteAccount> accounts_;
};

}  // namespace protocols
