#include "app/AccountRules.h"

#include "foundation/TextOps.h"

namespace app {

uint32_t NormalizeAccountSite(std::string& site) {
  std::string s = ToLowerAscii(TrimWhite(site));
  size_t hostStart = 0;
  for (const char* scheme : {"http://", "https://", "ftp://"}) {
    if (s.rfind(scheme, 0) == 0) {
      hostStart = std::string(scheme).size();
      break;
    }
  }
  if (hostStart == 0) return kIdsAccountBadSite;
  size_t hostEnd = s.find_first_of("/?#", hostStart);
  std::string host = s.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  if (host.empty()) return kIdsAccountBadSite;
  site = s.substr(0, hostStart) + host + "/";
  return 0;
}

protocols::CSiteAccounts& AccountStore::Table() const {
  return table != nullptr ? *table : protocols::CSiteAccounts::Instance();
}

int AccountStore::Save() const { return save ? save() : Table().SaveAccounts(); }

namespace {

AccountChange Saved(const AccountStore& store) {
  return store.Save() ? AccountChange::kDone : AccountChange::kSaveFailed;
}

}  // namespace

AccountChange AddSiteAccount(const AccountStore& store, const protocols::SiteAccount& account) {
  protocols::SiteAccount existing;
  if (store.Table().FindAccount(account.accountName, existing)) return AccountChange::kExists;
  store.Table().AddAccount(account);
  return Saved(store);
}

AccountChange EditSiteAccount(const AccountStore& store, const std::string& oldSite,
                              const protocols::SiteAccount& account) {
  protocols::SiteAccount existing;
  const bool moved = ToLowerAscii(oldSite) != ToLowerAscii(account.accountName);
  if (moved && store.Table().FindAccount(account.accountName, existing)) return AccountChange::kExists;
  if (!store.Table().FindAccount(oldSite, existing)) {
    store.Table().AddAccount(account);
    return Saved(store);
  }
  if (!store.Table().UpdateAccount(oldSite, account)) return AccountChange::kNotFound;
  return Saved(store);
}

AccountChange RemoveSiteAccount(const AccountStore& store, const std::string& site) {
  if (!store.Table().RemoveAccount(site)) return AccountChange::kNotFound;
  return Saved(store);
}

}  // namespace app
