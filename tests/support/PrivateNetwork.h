// Tests of clients that use fixed ports (80, 1755) or the public host names
// of real sites run in a private network and mount namespace: only a loopback
// interface, and an /etc/hosts of the test's own bind-mounted over the real
// one (visible to this process alone). Fake servers then listen on those
// ports of 127.0.0.1 and the names lead there; no traffic leaves the process.
//
// A child program calls EnterPrivateNetwork first thing, before it starts any
// thread. It needs root (CAP_SYS_ADMIN); a child that cannot enter exits with
// kNoPrivateNetwork, which the test turns into a failure on CI and a skip
// elsewhere (PRIVATE_NETWORK_CHILD in PrivateNetworkTest.h).
#pragma once

#include <string>
#include <vector>

namespace zvtest {

constexpr int kNoPrivateNetwork = 77;

// Enters the namespaces, brings lo up and maps every name to 127.0.0.1.
// 1, or 0 with a message in error.
int EnterPrivateNetwork(const std::vector<std::string>& names, std::string& error);

}  // namespace zvtest
