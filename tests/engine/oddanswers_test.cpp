// Scripted servers with unusual but real answers: moved files (307, 308),
// partial answers that do not match the request, bodies without a length,
// addresses that vanish during a download. Each download ends with the exact
// file or fails with its reason, in bounded time and a bounded number of
// requests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>

#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/FakeFtpServer.h"

namespace zvtest {
namespace {

// Scripted replies drive real downloads over loopback. A script turns a request head and its
// running number into raw reply bytes; Run serves it for one download, waits for the end and
// returns status, record and request count. Replies are cut from the shared random body_, which
// finished files are then compared with. The service must be started before Run, since Run starts
// a download at once. Tests that need a throttled server or FTP use RangeServer or FakeFtpServer
// instead and drive the service directly.
constexpr size_t kSize = 300000;

// The first byte a request asks for (0 without a Range header).
uint64_t AskedFrom(const std::string& head) {
  // 13 is the length of the searched text, and strtoull stops at the dash: "Range:
  // bytes=65536-131071" gives 65536. The end of the range is ignored.
  const size_t r = head.find("Range: bytes=");
  return r == std::string::npos ? 0 : std::strtoull(head.c_str() + r + 13, nullptr, 10);
}

// Headers only; the caller appends the body. last is inclusive, so 0 to 99999 announces 100000
// bytes. extra must be whole header lines, each with its own line end, because the blank line that
// closes the head follows it directly.
std::string Partial(uint64_t first, uint64_t last, uint64_t total, const std::string& extra = "") {
  return "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(last - first + 1) +
         "\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
         std::to_string(total) + "\r\n" + extra + "\r\n";
}

// One request's answer: (head, request number from 0) -> bytes to send.
using Script = std::function<std::string(const std::string& head, int n, const std::string& body)>;

class OddAnswerTest : public EngineFixture {
 protected:
  struct Outcome {
    int32_t status;
    DownloadRecord record;
    // Requests over all connections of the download, counted even when the script answers with
    // nothing.
    int requests;
  };
  Outcome Run(const Script& script, const std::string& path, const std::string& name, uint32_t split = 1) {
    // Declared before the server, whose handler refers to it, so it outlives the server. Atomic
    // because the handler counts while this thread waits and reads.
    std::atomic<int> n{0};
    FakeTcpServer server([&](FakeConn& c) {
      for (;;) {  // keep-alive: several requests may come on one connection
        const std::string head = c.ReadUntil("\r\n\r\n", 10000);
        if (head.empty()) return;
        const std::string answer = script(head, n++, body_);
        if (answer.empty() || !c.Send(answer)) return;
        // A reply with either mark promises a close. Without it, a client reading a body of
        // unknown length would never see its end.
        if (answer.find("Connection: close") != std::string::npos || answer.find("HTTP/1.0") == 0) {
          c.Close();
          return;
        }
      }
    });
    // Url builds the address from port_, so this must come before AddRecord.
    port_ = server.Port();
    const uint32_t id = AddRecord(Url(path), name, split);
    // EXPECT, not ASSERT: an ASSERT can only stand in a function that returns void.
    EXPECT_TRUE(Start(id));
    Outcome o;
    o.status = WaitEnd(id, 60000);
    o.record = Record(id);
    o.requests = n.load();
    return o;
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  const std::string body_ = RandomBytes(kSize, 19);
  uint16_t port_ = 0;
};

// An honest answer to any range request.
std::string Honest(const std::string& head, const std::string& body) {
  // Sends everything from the asked byte to the end of the file, even if the request names an
  // earlier end: from 65536 that is 234464 bytes. A request without a range also gets a 206, from
  // byte 0.
  const uint64_t from = AskedFrom(head);
  return Partial(from, body.size() - 1, body.size()) + body.substr(from);
}

TEST_F(OddAnswerTest, MovedFilesAreFollowedForEveryRedirectStatus) {
  ASSERT_TRUE(service_->Startup());
  for (const char* status : {"301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect",
                             "308 Permanent Redirect"}) {
    SCOPED_TRACE(status);
    const Outcome o = Run(
        [&](const std::string& head, int, const std::string& body) {
          // Only the old path redirects; the follow-up request for /new/ falls through to the
          // file, so the chain is one step long.
          if (head.find("GET /old/") == 0)
            return "HTTP/1.1 " + std::string(status) + "\r\nLocation: /new/moved%20file.bin\r\nContent-Length: 0\r\n\r\n";
          return Honest(head, body);
        },
        "/old/" + std::string(status).substr(0, 3), "x.bin");
    ASSERT_EQ(kStatusCompleted, o.status) << o.record.ErrorReason;
    // A name taken after a redirect is decoded like that of a direct address.
    EXPECT_EQ(Downloads() + "/moved file.bin", o.record.FileName);
    EXPECT_EQ(body_, ReadFileText(o.record.FileName));
    // Each status leads to the same file name, so the file goes before the next round.
    DeleteFile(o.record.FileName);
  }
}

TEST_F(OddAnswerTest, PartialAnswersThatDoNotMatchContinueOrFailClearly) {
  ASSERT_TRUE(service_->Startup());
  struct Case {
    const char* what;
    Script script;
    int32_t status;
    uint32_t reason;  // when failed
  };
  const std::vector<Case> cases = {
      {"206 covering less than asked: the rest by further ranges",
       [](const std::string& head, int, const std::string& body) {
         const uint64_t from = AskedFrom(head);
         // From 0 the reply covers 0 to 69999; from 280000 the file's end is nearer, and the
         // remaining 20000 bytes are sent.
         const uint64_t last = std::min<uint64_t>(from + 70000, body.size()) - 1;
         return Partial(from, last, body.size()) + body.substr(from, last - from + 1);
       },
       kStatusCompleted, 0},
      {"206 starting elsewhere than asked",
       [](const std::string& head, int, const std::string& body) {
         const uint64_t from = AskedFrom(head);
         // A request from 0 is answered correctly, so the download gets going. One from 100000
         // then gets a 206 of the right length, 200000 bytes, but labelled and filled from byte 0;
         // accepting it would put the wrong bytes at that offset.
         if (from == 0) return Partial(0, 99999, body.size()) + body.substr(0, 100000);
         return Partial(0, body.size() - from - 1, body.size()) + body.substr(0, body.size() - from);
       },
       kStatusFailed, kReasonRetriesSend},
      {"multipart/byteranges",
       [](const std::string&, int, const std::string& body) {
         // The whole file is present, but wrapped in boundary lines and part headers, and the
         // outer head has no Content-Range. Stored as it comes, the wrapping would end up in the
         // file.
         const std::string part = "--XB\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 0-" +
                                  std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n\r\n" +
                                  body + "\r\n--XB--\r\n";
         return "HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=XB\r\n"
                "Content-Length: " + std::to_string(part.size()) + "\r\n\r\n" + part;
       },
       kStatusFailed, kReasonRetriesSend},
      {"the address vanishes during the download (404 on reconnect)",
       [](const std::string& head, int n, const std::string& body) -> std::string {
         // Promises 300000 bytes and sends 100000. The number n runs across connections, so any
         // other request, from the second connection or a retry, meets the 404.
         if (n == 0) return Partial(0, body.size() - 1, body.size()) + body.substr(0, 100000);
         (void)head;
         return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
       },
       kStatusFailed, kReasonNotFound},
      {"Content-Length larger than the body, every time",
       [](const std::string& head, int, const std::string& body) {
         // From 0, 299000 of 300000 bytes are sent; from 299500, the min caps the subtraction at
         // 299000 and none are, rather than the count wrapping below zero. Retries can thus never
         // get past byte 299000.
         const uint64_t from = AskedFrom(head);
         // The last 1000 bytes never come; the connection closes instead.
         return Partial(from, body.size() - 1, body.size(), "Connection: close\r\n") +
                body.substr(from, body.size() - 1000 - std::min<uint64_t>(from, body.size() - 1000));
       },
       kStatusFailed, kReasonRetriesSend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Run(c.script, "/p.bin", "p.bin", 2);
    ASSERT_EQ(c.status, o.status) << o.record.ErrorReason;
    if (c.status == kStatusCompleted) {
      EXPECT_EQ(body_, ReadFileText(o.record.FileName));
      DeleteFile(o.record.FileName);
    } else {
      EXPECT_EQ(c.reason, o.record.ErrorReason);
      // A failed download must not leave a partial file under its final name.
      EXPECT_FALSE(FileExists(Downloads() + "/p.bin"));
      // Retries are bounded by the settings (3 here), per connection.
      EXPECT_LE(o.requests, 12);
    }
    store_.Delete(o.record.URLID);
  }
}

TEST_F(OddAnswerTest, BodiesWithoutALengthAreReadToTheServersClose) {
  ASSERT_TRUE(service_->Startup());
  struct Case {
    const char* head;
    size_t size;
  };
  // In the first two cases only the close marks the end of the body; the third states a length of
  // zero and must complete as an empty file.
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n", kSize},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", kSize},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const Outcome o = Run([&](const std::string&, int, const std::string& body) {
      return std::string(c.head) + body.substr(0, c.size);
    }, "/nolen.bin", "nolen.bin");
    ASSERT_EQ(kStatusCompleted, o.status) << o.record.ErrorReason;
    EXPECT_EQ(body_.substr(0, c.size), ReadFileText(o.record.FileName));
    EXPECT_EQ(0u, o.record.CanbeResumed);
    // The close counts as a normal end here, so no second request may follow.
    EXPECT_EQ(1, o.requests);
    DeleteFile(o.record.FileName);
    store_.Delete(o.record.URLID);
  }
}

TEST_F(OddAnswerTest, NamesAndAddressesOnTheWire) {
  ASSERT_TRUE(service_->Startup());
  std::string seen;
  // filename*= wins over filename=; a raw UTF-8 letter goes percent-encoded.
  const Outcome o = Run(
      [&](const std::string& head, int, const std::string& body) {
        // Collects all request heads in order; the check for position 0 below therefore looks at
        // the first request line.
        seen += head;
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nContent-Disposition: attachment; filename=\"plain.bin\"; filename*=UTF-8''r%C3%A9sum%C3%A9.bin\r\n\r\n" +
               body;
      },
      "/caf\xc3\xa9 x.bin", "x.bin");
  ASSERT_EQ(kStatusCompleted, o.status) << o.record.ErrorReason;
  EXPECT_EQ(0u, seen.find("GET /caf%C3%A9%20x.bin HTTP/1.1\r\n")) << seen;
  EXPECT_EQ(Downloads() + "/r\xc3\xa9sum\xc3\xa9.bin", o.record.FileName);
  EXPECT_EQ(body_, ReadFileText(o.record.FileName));

  // A redirect to a scheme the service does not support must fail with its own reason, not as
  // used-up retries.
  const Outcome away = Run(
      [](const std::string&, int, const std::string&) {
        return std::string("HTTP/1.1 302 Found\r\nLocation: gopher://127.0.0.1/x\r\nContent-Length: 0\r\n\r\n");
      },
      "/away.bin", "away.bin");
  EXPECT_EQ(kStatusFailed, away.status);
  EXPECT_EQ(kReasonUnsupportedAddress, away.record.ErrorReason);
}

TEST_F(OddAnswerTest, InterruptedDownloadFromAServerWithoutRangesStartsAgainOnTheNextRun) {
  ASSERT_TRUE(service_->Startup());
  const std::string body = RandomBytes(2 * 1024 * 1024, 23);
  RangeServerOptions o;
  o.ranges = false;
  // 2 MiB at this rate take about four seconds, which leaves time to stop the download after 300
  // KiB.
  o.bytesPerSecond = 512 * 1024;
  RangeServer server(body, o);
  const uint32_t id = AddRecord(server.Url("/noranges.bin"), "noranges.bin", 4);
  ASSERT_TRUE(Start(id));
  ASSERT_TRUE(WaitUntil([&] { return server.BytesServed() > 300 * 1024; }));
  service_->StopDownloadingJob(id);
  ASSERT_EQ(kStatusStopped, WaitEnd(id));
  // Makes sure the first run left bytes behind; otherwise the second run would prove nothing about
  // starting over.
  ASSERT_GT(Record(id).TotalBytesReceived, 0u);
  server.SetFaults(0, 0, 0, 0);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id)) << Record(id).ErrorReason;
  // Bytes of the first run kept in front of a full second body would show up here as a difference.
  EXPECT_EQ(body, ReadFileText(Record(id).FileName));
}

TEST_F(OddAnswerTest, FtpPathsAreSentDecoded) {
  ASSERT_TRUE(service_->Startup());
  FakeFtpScript script;
  script.content = RandomBytes(50000, 29);
  // The decoded name, matching what RETR should carry.
  script.fileName = "a file.bin";
  FakeFtpServer ftp(script);
  const uint32_t id = AddRecord(ftp.Url("/dir%20with%20spaces/a%20file.bin"), "a file.bin");
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id)) << Record(id).ErrorReason;
  EXPECT_EQ(script.content, ReadFileText(Record(id).FileName));
  const auto commands = ftp.Commands();
  // Both commands must carry real spaces instead of %20, the folder and the file name each in its
  // own command. Only their presence is checked, not their order.
  EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "CWD /dir with spaces/"));
  EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "RETR a file.bin"));
}

}  // namespace
}  // namespace zvtest
