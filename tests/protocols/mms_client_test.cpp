// CMMS without a server: its diagnostics line, its type and flags, and the
// answers for addresses it refuses before any connection.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/Diag.h"
#include "protocols/Mms.h"

using protocols::CMMS;

// Captures the diagnostics printed while a CMMS is constructed, then checks the client's state
// before, between and after calls to Open that fail on the address alone. One object serves all
// the addresses, so a refused Open must leave it ready for the next.
TEST(MmsClient, ConstructionTypeAndRefusedAddresses) {
  std::vector<std::string> lines;
  std::mutex m;
  platform::SetDiagSink([&](std::string_view line) {
    std::lock_guard<std::mutex> lock(m);
    lines.emplace_back(line);
  });
  CMMS mms;
  // The sink holds references to the local lines and m, so it is replaced before they go out of
  // scope.
  platform::SetDiagSink({});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("CMMS constructor", 0), 0u);
  EXPECT_EQ(mms.GetType(), protocols::kTypeMms);
  EXPECT_EQ(mms.IsBroken(), 0);

  char buf[16];
  EXPECT_EQ(mms.Read(buf, sizeof buf, 1), 0u);  // nothing open
  // A read of 0 bytes alone does not mean the stream ended.
  EXPECT_FALSE(mms.IsEndOfStream());

  for (const char* url : {"", "   ", "mms:///no-host.wmv", "mms://user@/x"}) {
    // Starting at 7, a value Open should not give, shows that both outputs are written even when
    // the address is refused.
    uint32_t canBeResumed = 7, supportsResume = 7;
    uint64_t contentLength = 0;
    std::string location, fileName;
    EXPECT_EQ(mms.Open(canBeResumed, supportsResume, protocols::ProxySettings(), url, 0, 0, "", "", 5, location,
                       fileName, contentLength, "", ""),
              protocols::kResultClientError)
        << url;
    EXPECT_EQ(canBeResumed, 1u);
    EXPECT_EQ(supportsResume, 0u);
    EXPECT_EQ(mms.IsNative(), 0);
    EXPECT_EQ(mms.HeaderLength(), 0u);
  }
  // With nothing open, an abort does not mark the client as broken.
  mms.Abort();
  EXPECT_EQ(mms.IsBroken(), 0);
}
