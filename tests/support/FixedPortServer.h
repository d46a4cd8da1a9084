// A scripted TCP server on a fixed port of 127.0.0.1 (see FakeTcpServer's
// port constructor): only for use inside a private network namespace.
#pragma once

#include "tests/support/FakeServer.h"

namespace zvtest {

using FixedPortServer = FakeTcpServer;

}  // namespace zvtest
