/*
 * Checks the exact text a sink receives: the class and method joined by two colons, a dash, the
 * number and CR LF.
 */
#include "platform/Diag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Diag, SinkReceivesExactLines) {
  std::vector<std::string> lines;
  platform::SetDiagSink([&](std::string_view l) { lines.emplace_back(l); });
  platform::Diag("CDownloadService", "StopDownloadingJob", 1);
  platform::Diag("CNewBlockAllocator", "GetBlock", -3);
  platform::DiagLine("free text");
  platform::SetDiagSink({});
  platform::Diag("Nobody", "Hears", 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "CDownloadService::StopDownloadingJob-1\r\n");
  // The dash is a separator, so -3 shows two dashes.
  EXPECT_EQ(lines[1], "CNewBlockAllocator::GetBlock--3\r\n");
  EXPECT_EQ(lines[2], "free text\r\n");
}
