// The watch over a native MMS connection's bytes that notices the server's
// end-of-stream command, fed in every possible split.
#include <gtest/gtest.h>

#include <string>

#include "protocols/MmsIo.h"

using protocols::MmsStreamWatch;

namespace {

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::string Command(uint32_t command, uint32_t reason, size_t bodyBytes = 8) {
  std::string out;
  Put32(out, 1);
  Put32(out, 0xB00BFACE);
  Put32(out, static_cast<uint32_t>(bodyBytes + 32));
  out += "MMS ";
  Put32(out, static_cast<uint32_t>(bodyBytes / 8 + 4));
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(bodyBytes / 8 + 2));
  Put32(out, 0x00040000u | command);
  Put32(out, reason);
  Put32(out, 0);
  return out + std::string(bodyBytes, '\0');
}

// A media packet whose payload looks like the start of a command.
std::string Media(uint32_t seq) {
  std::string payload = Command(0x1E, 0);
  std::string out;
  Put32(out, seq);
  out.push_back('\x04');
  out.push_back('\x04');
  Put16(out, static_cast<uint32_t>(payload.size() + 8));
  return out + payload;
}

bool FeedSplit(const std::string& bytes, size_t split) {
  MmsStreamWatch w;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  w.Feed(p, split);
  w.Feed(p + split, bytes.size() - split);
  return w.EndOfStream();
}

}  // namespace

TEST(MmsStreamWatch, EndSeenOnlyForTheEndCommandWithZeroReason) {
  const std::string streaming = Command(0x06, 0, 64) + Media(0) + Media(1) + Command(0x1B, 0);
  const std::string ended = streaming + Command(0x1E, 0);
  const std::string nextStream = streaming + Command(0x1E, 1);  // another stream follows
  for (size_t split = 0; split <= ended.size(); ++split) {
    ASSERT_TRUE(FeedSplit(ended, split)) << split;
  }
  for (size_t split = 0; split <= streaming.size(); ++split) {
    ASSERT_FALSE(FeedSplit(streaming, split)) << split;
  }
  EXPECT_FALSE(FeedSplit(nextStream, nextStream.size() / 2));

  MmsStreamWatch bytewise;
  for (char c : ended) bytewise.Feed(reinterpret_cast<const uint8_t*>(&c), 1);
  EXPECT_TRUE(bytewise.EndOfStream());
  EXPECT_EQ(bytewise.Commands(), 3u);
}

TEST(MmsStreamWatch, ShortOrGarbageInputIsHarmless) {
  MmsStreamWatch w;
  std::string junk(10000, '\xFF');
  w.Feed(reinterpret_cast<const uint8_t*>(junk.data()), junk.size());
  EXPECT_FALSE(w.EndOfStream());
  // A command whose length field is too small to carry a reason is no end.
  std::string tiny = Command(0x1E, 0, 0).substr(0, 16);
  tiny[8] = 0;
  MmsStreamWatch t;
  t.Feed(reinterpret_cast<const uint8_t*>(tiny.data()), tiny.size());
  EXPECT_FALSE(t.EndOfStream());
  EXPECT_EQ(t.Commands(), 1u);
  // Framing goes on after it: a real end command is still seen.
  const std::string end = Command(0x1E, 0);
  t.Feed(reinterpret_cast<const uint8_t*>(end.data()), end.size());
  EXPECT_TRUE(t.EndOfStream());
}
