// The rules of the site account dialogs, without a window: what a typed site
// becomes, and adding, changing and removing accounts so that no account is
// replaced unasked and every change is saved at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "protocols/SiteAccounts.h"

namespace app {

enum : uint32_t {
  kIdsAccountExists = 141,
  kIdsAccountExistsCaption = 142,
  kIdsAccountBadSite = 201,
};

// The site as accounts are looked up: lower case, the scheme, "://", the host
// and a closing "/". A path typed after the host is dropped, since a download
// looks its account up by scheme and host only. 0 with site rewritten, or
// kIdsAccountBadSite when it does not begin with http://, https:// or ftp://
// or names no host.
uint32_t NormalizeAccountSite(std::string& site);

// What an account change came to.
enum class AccountChange {
  kDone,        // changed and saved
  kExists,      // another account has this site: nothing changed
  kNotFound,    // the account to change or remove is gone
  kSaveFailed,  // changed in memory, but the registry refused it
};

// The table and its saving, replaceable for tests.
struct AccountStore {
  protocols::CSiteAccounts* table = nullptr;  // null: the process-wide one
  std::function<int()> save;                  // empty: table->SaveAccounts()
  protocols::CSiteAccounts& Table() const;
  int Save() const;
};

// The account's site must be normalised. An existing account of that site is
// never replaced.
AccountChange AddSiteAccount(const AccountStore& store, const protocols::SiteAccount& account);
// Moves the account of oldSite to the new contents; a new site that another
// account already has is refused (kExists). A missing old account is added.
AccountChange EditSiteAccount(const AccountStore& store, const std::string& oldSite,
                              const protocols::SiteAccount& account);
AccountChange RemoveSiteAccount(const AccountStore& store, const std::string& site);

// What lists show in the password column.
inline constexpr const char kHiddenPassword[] = "********";

}  // namespace app
