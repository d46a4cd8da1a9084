// A private session bus for tests that speak to desktop services (the secret
// service, the notification service) without touching the user's own bus.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace zvtest {

// Starts argv (searched in PATH) with extra environment entries in front of
// the test's own; input, when given, is written to its standard input, which
// is then closed. Returns the pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input);
// Ends a spawned program (SIGTERM) and reaps it; pid becomes -1.
void Stop(pid_t& pid);
// Whether a bus name has an owner on the bus at address.
bool NameHasOwner(const std::string& address, const std::string& name);

// A private session bus; with a keyring daemon on it when asked.
class PrivateBus {
 public:
  explicit PrivateBus(bool keyring);
  ~PrivateBus();
  bool ok() const { return ok_; }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  std::string address_;
  pid_t bus_ = -1, keyring_ = -1;
  bool ok_ = false;
};

}  // namespace zvtest
