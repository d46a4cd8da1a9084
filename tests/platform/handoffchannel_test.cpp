/*
 * Tests the hand-off channel, a Unix socket on which a receiver answers identify, bring-forward
 * and record requests. The fixture runs a server in private run-time folders, stores the records
 * it gets and counts bring-forward requests. Some tests use the real client; others use RawConn
 * with Frame to put exact or deliberately wrong bytes on the wire. A reply is the point of
 * synchronization: once it has arrived, the handler has run and its effects can be checked.
 */
#include "platform/HandOffChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/HandOffTestUtil.h"

namespace {

using platform::HandOffClient;
using platform::HandOffServer;

// Builds an 8-byte header, kind then length, both with the low byte first, followed by the
// payload. The length is a separate argument so that a test can announce more than it sends. Kind
// 3 with length 0x5008 gives 03 00 00 00 08 50 00 00.
std::vector<uint8_t> Frame(uint32_t kind, uint32_t len, const std::vector<uint8_t>& payload = {}) {
  std::vector<uint8_t> f(8 + payload.size());
  for (int i = 0; i < 4; ++i) {
    f[i] = static_cast<uint8_t>(kind >> (8 * i));
    f[4 + i] = static_cast<uint8_t>(len >> (8 * i));
  }
  std::copy(payload.begin(), payload.end(), f.begin() + 8);
  return f;
}

// A raw connection for sending frames the real client never would.
class RawConn {
 public:
  explicit RawConn(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is never written, so the path stays terminated even
    // when it is cut.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawConn() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool Send(const std::vector<uint8_t>& b) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the whole test program. A partial send counts as failure.
    return send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
  }
  // Reads up to n bytes within the time; what was read (fewer on close).
  std::vector<uint8_t> Read(size_t n, int timeoutMs = 30000) {
    std::vector<uint8_t> out;
    // One deadline covers the whole read, so a peer that trickles single bytes cannot extend the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
      uint8_t buf[4096];
      // Never takes more than was asked for, so the start of a following reply stays in the socket
      // for the next Read.
      const ssize_t r = recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (r <= 0) break;
      out.insert(out.end(), buf, buf + r);
    }
    return out;
  }
  // True when the receiver closed the connection (end of stream) within the time.
  bool ClosedByPeer(int timeoutMs = 30000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    uint8_t b;
    // An error such as a connection reset counts as closed too, since a peer that closes with
    // unread input can cause one. A byte of data means the peer answered, so the result is false.
    return recv(fd_, &b, 1, 0) <= 0;
  }

 private:
  int fd_ = -1;
};

class HandOffChannelTest : public ::testing::Test {
 protected:
  void StartServer(HandOffServer::Options opts = {}) {
    ASSERT_EQ(server_.Start(
                  [this](const uint8_t* d, size_t n) {
                    // The handler runs outside the test's own thread, so the list is locked here
                    // and in RecordCount. The bytes are copied out, and the returned 1 becomes the
                    // reply value.
                    std::lock_guard<std::mutex> lock(m_);
                    records_.emplace_back(d, d + n);
                    return 1u;
                  },
                  [this](std::function<void()> done) {
                    ++bringForwards_;
                    done();
                  },
                  opts),
              1);
  }
  size_t RecordCount() {
    std::lock_guard<std::mutex> lock(m_);
    return records_.size();
  }
  static std::vector<uint8_t> SampleRecord(uint8_t fill) {
    // Marks the first, a middle and the last byte, so a record that arrives cut or shifted differs
    // from the one sent.
    std::vector<uint8_t> r(platform::kCopyDataSize, 0);
    r[0] = fill;
    r[100] = fill;
    r[platform::kCopyDataSize - 1] = fill;
    return r;
  }

  zvtest::ScopedXdgDirs dirs_;
  HandOffServer server_;
  std::mutex m_;
  std::vector<std::vector<uint8_t>> records_;
  std::atomic<int> bringForwards_{0};
};

TEST_F(HandOffChannelTest, SocketLivesInThePrivateRunTimeFolder) {
  StartServer();
  EXPECT_EQ(server_.Path(), dirs_.Root() + "/run/zelvo/Zelvo Download Manager.sock");
  struct stat st;
  ASSERT_EQ(stat(server_.Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  server_.Stop();
  EXPECT_NE(stat(server_.Path().c_str(), &st), 0) << "the socket is removed when the receiver stops";
}

TEST_F(HandOffChannelTest, RepliesOnTheWireByteForByte) {
  StartServer();
  RawConn c(server_.Path());
  ASSERT_TRUE(c.ok());
  // Several requests on one connection, answered in order.
  ASSERT_TRUE(c.Send(Frame(1, 0)));
  // Two names of 22 characters with one zero byte between them make a payload of 45 bytes.
  const std::string who = std::string("Zelvo Download Manager") + '\0' + "Zelvo Download Manager";
  std::vector<uint8_t> expectIdentify = Frame(1, who.size(), std::vector<uint8_t>(who.begin(), who.end()));
  EXPECT_EQ(c.Read(expectIdentify.size()), expectIdentify);

  ASSERT_TRUE(c.Send(Frame(2, 0)));
  EXPECT_EQ(c.Read(8), Frame(2, 0));
  EXPECT_EQ(bringForwards_.load(), 1);

  const auto rec = SampleRecord(0x5A);
  ASSERT_TRUE(c.Send(Frame(3, rec.size(), rec)));
  // Eight header bytes plus the handler's 1 as a four-byte number, low byte first, make the 12
  // bytes read.
  EXPECT_EQ(c.Read(12), Frame(3, 4, {1, 0, 0, 0}));
  ASSERT_EQ(RecordCount(), 1u);
  EXPECT_EQ(records_[0], rec);
}

TEST_F(HandOffChannelTest, WrongFramesCloseTheConnectionWithoutEffect) {
  StartServer();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const auto rec = SampleRecord(1);
  std::vector<uint8_t> shortRec(rec.begin(), rec.end() - 1);
  std::vector<uint8_t> longRec = rec;
  longRec.push_back(0);
  const Case cases[] = {
      {"record one byte short", Frame(3, shortRec.size(), shortRec)},
      {"record one byte long", Frame(3, longRec.size(), longRec)},
      {"unknown kind", Frame(4, 0)},
      {"kind zero", Frame(0, 0)},
      {"identify with a payload", Frame(1, 1, {0})},
      {"huge length", Frame(3, 0xFFFFFFFFu)},
  };
  // Each case gets its own connection, because the server closes it on the first wrong frame. The
  // huge length comes without any payload, so the server has to refuse it from the header alone.
  for (const auto& tc : cases) {
    RawConn c(server_.Path());
    ASSERT_TRUE(c.ok()) << tc.what;
    ASSERT_TRUE(c.Send(tc.bytes)) << tc.what;
    EXPECT_TRUE(c.ClosedByPeer()) << tc.what;
  }
  EXPECT_EQ(RecordCount(), 0u);
  EXPECT_EQ(bringForwards_.load(), 0);
}

TEST_F(HandOffChannelTest, SilentAndSlowSendersBlockNobody) {
  HandOffServer::Options opts;
  opts.frameTimeoutMs = 1500;
  StartServer(opts);
  RawConn silent(server_.Path());
  RawConn partial(server_.Path());
  ASSERT_TRUE(silent.ok());
  ASSERT_TRUE(partial.ok());
  // The header announces 0x5008, or 20488, bytes but only three follow, so the server is left
  // waiting in the middle of a frame.
  ASSERT_TRUE(partial.Send({3, 0, 0, 0, 0x08, 0x50, 0, 0, 1, 2, 3}));  // a record that never completes

  // Both stalled senders are connected; a real sender is served anyway.
  HandOffClient client;
  ASSERT_EQ(client.Connect(server_.Path()), 1);
  const auto rec = SampleRecord(7);
  uint32_t reply = 0;
  EXPECT_EQ(client.SendCopyData(rec.data(), rec.size(), &reply), 1);
  EXPECT_EQ(reply, 1u);
  EXPECT_EQ(RecordCount(), 1u);

  // The stalled ones are dropped after their frame time-out, their bytes unused.
  EXPECT_TRUE(silent.ClosedByPeer(60000));
  EXPECT_TRUE(partial.ClosedByPeer(60000));
  EXPECT_EQ(RecordCount(), 1u);
}

TEST_F(HandOffChannelTest, BringForwardAnswersOnlyWhenDone) {
  std::atomic<bool> shown{false};
  std::thread ui;
  // Started directly because the fixture's handler calls done at once, while this one has to
  // return before the work is finished.
  ASSERT_EQ(server_.Start([](const uint8_t*, size_t) { return 1u; },
                          [&](std::function<void()> done) {
                            // The window's own thread does the work later.
                            ui = std::thread([&, done] {
                              std::this_thread::sleep_for(std::chrono::milliseconds(200));
                              // Set before done is called, so the client cannot get its answer
                              // while this is still false.
                              shown = true;
                              done();
                            });
                          }),
            1);
  HandOffClient client;
  ASSERT_EQ(client.Connect(), 1);
  EXPECT_EQ(client.BringForward(), 1);
  EXPECT_TRUE(shown.load());
  // Must be joined before the locals it refers to go away; destroying a thread that is still
  // joinable also ends the program.
  ui.join();
}

TEST_F(HandOffChannelTest, StaleSocketIsReplacedButALiveOneIsNot) {
  const std::string path = platform::HandOffSocketPath();
  ASSERT_FALSE(path.empty());
  {
    // What a receiver killed with -9 leaves behind: the socket file, nobody listening.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Closing a bound socket does not remove its file, so the name stays while connections to it
    // are refused.
    close(fd);
  }
  StartServer();
  HandOffClient client;
  EXPECT_EQ(client.Connect(), 1);

  HandOffServer second;
  EXPECT_EQ(second.Start([](const uint8_t*, size_t) { return 1u; }, nullptr), 0)
      << "a live receiver keeps its socket";
  // The refused second start must also leave the first receiver's socket file in place and
  // reachable.
  EXPECT_EQ(HandOffClient().Connect(), 1);
}

TEST_F(HandOffChannelTest, ClientRejectsAReceiverOfAnotherName) {
  HandOffServer::Options opts;
  opts.title = "Some Other Window";
  StartServer(opts);
  HandOffClient client;
  // The socket accepts the connection, but its identify reply carries another title, so the client
  // gives up and ends unconnected.
  EXPECT_EQ(client.Connect(), 0);
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(HandOffClient().Connect(dirs_.Root() + "/nothing.sock"), 0);
}

TEST_F(HandOffChannelTest, ClientSendsOnlyWholeRecords) {
  StartServer();
  HandOffClient client;
  ASSERT_EQ(client.Connect(), 1);
  std::vector<uint8_t> small(100, 1);
  // A record of the wrong size fails in the client's call, and the count below shows that the
  // receiver's handler never ran.
  EXPECT_EQ(client.SendCopyData(small.data(), small.size()), 0);
  EXPECT_EQ(RecordCount(), 0u);
}

}  // namespace
