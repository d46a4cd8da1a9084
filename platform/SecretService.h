// The desktop's secret service (GNOME Keyring, KWallet, KeePassXC and others
// speak the freedesktop secret service interface on the session bus), reached
// through libsecret. It keeps a secret outside the user's files, unlocked with
// the user's login.
//
// Every call is bounded: a desktop without a session bus answers at once, and a
// bus that does not answer (or a keyring that waits on an unlock prompt nobody
// sees) is given up after the time-out, so no caller can hang on it. Without a
// session bus address in the environment (DBUS_SESSION_BUS_ADDRESS, or the
// per-user bus socket $XDG_RUNTIME_DIR/bus) the service is never contacted, so
// no bus daemon is ever started on the user's behalf.
#pragma once

#include <string>

namespace platform {

enum class SecretStatus {
  kOk,           // found (lookup) or stored (store)
  kMissing,      // the service answered: no such secret
  kUnavailable,  // no session bus, no service, locked and not unlocked, or too slow
};

// Items are told apart by one attribute, "key-id", under the schema name given.
// The secret is a text (callers store binary data in hexadecimal).
SecretStatus LookupSecret(const std::string& schema, const std::string& keyId, std::string& secret,
                          int timeoutMs);
SecretStatus StoreSecret(const std::string& schema, const std::string& keyId, const std::string& label,
                         const std::string& secret, int timeoutMs);

// 1 when a session bus address is known, so that asking the service makes sense.
int HaveSessionBus();

}  // namespace platform
