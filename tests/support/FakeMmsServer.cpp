/*
 * Builds the bytes of an ASF stream and of the two MMS framings, and plays the server side of each
 * as a FakeTcpServer handler. MmsAsfHeader and MmsPacketPayload are the common source: both
 * handlers wrap their output in packets or chunks, and MmsRecording joins the same bytes into what
 * a client should have written. The native handler loops over client commands, whereas the HTTP
 * one answers a single request per connection. Each handler holds its own copy of the script,
 * whose switches pick where the exchange goes wrong.
 */
#include "tests/support/FakeMmsServer.h"

#include <cstring>
#include <string>

namespace zvtest {
namespace {

// Writes the low 16 bits, low byte first: 0x1234 becomes 34 12. Put32 and Put64 build on this
// order.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
uint32_t Get32(const std::string& s, size_t at) {
  // Too few bytes left reads as 0 instead of running past the end.
  if (at + 4 > s.size()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A GUID as ASF stores it: the first three fields little-endian, the rest as bytes.
void PutGuid(std::string& out, uint32_t d1, uint16_t d2, uint16_t d3, const unsigned char (&d4)[8]) {
  Put32(out, d1);
  Put16(out, d2);
  Put16(out, d3);
  out.append(reinterpret_cast<const char*>(d4), 8);
}

const unsigned char kA6D9[8] = {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const unsigned char k8EE4[8] = {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const unsigned char k8EE6[8] = {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const unsigned char kA8FD[8] = {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

constexpr size_t kHeaderObject = 30;
constexpr size_t kFileProperties = 104;
constexpr size_t kStreamProperties = 78 + 18;
constexpr size_t kDataObjectHead = 50;
// 30 + 104 + 96 + 50 = 280 bytes. These sizes are also written into the header's length fields, so
// they must match what MmsAsfHeader appends.
constexpr size_t kHeaderLength = kHeaderObject + kFileProperties + kStreamProperties + kDataObjectHead;

// A command packet from the server.
std::string Command(uint32_t command, uint32_t prefix1, uint32_t prefix2, std::string body, uint32_t seq) {
  while (body.size() % 8 != 0) body.push_back('\0');
  // The three length fields count from different offsets: bytes from offset 16, then 8-byte units
  // from 16 and from 32. A 64-byte body has len8 = 8, giving 96, 12 and 10 in a packet of 112
  // bytes. The padding above keeps the division exact.
  const uint32_t len8 = static_cast<uint32_t>(body.size() / 8);
  std::string out;
  Put32(out, 1);
  Put32(out, 0xB00BFACE);
  Put32(out, len8 * 8 + 32);
  out += "MMS ";
  Put32(out, len8 + 4);
  Put32(out, seq);
  Put64(out, 0);
  Put32(out, len8 + 2);
  Put32(out, 0x00040000u | command);
  Put32(out, prefix1);
  Put32(out, prefix2);
  return out + body;
}

// A data packet: sequence, id type (2 header, 4 media), flags, length with the 8 bytes of its head.
std::string DataPacket(uint32_t seq, uint8_t idType, uint8_t flags, const std::string& data) {
  // The length field has 16 bits, so data may have at most 65527 bytes (65535 - 8).
  std::string out;
  Put32(out, seq);
  out.push_back(static_cast<char>(idType));
  out.push_back(static_cast<char>(flags));
  Put16(out, static_cast<uint32_t>(data.size() + 8));
  return out + data;
}

// One client command: its code, or -1 when the client went away.
int ReadCommand(FakeConn& c) {
  std::string head = c.ReadExact(12, 60000);
  if (head.size() != 12) return -1;
  // The length at offset 8 counts from offset 16, and 12 bytes are read already, so 4 more than it
  // says remain: a length of 32 leaves 36 to read, 48 in all.
  const uint32_t rest = Get32(head, 8) + 4;
  if (rest > 65536) return -1;
  std::string body = c.ReadExact(rest, 60000);
  if (body.size() != rest) return -1;
  // The code sits at offset 36 in the low 16 bits, where Command puts it too. A packet too short
  // to reach it yields 0, which the handler ignores.
  return static_cast<int>(Get32(head + body, 36) & 0xFFFF);
}

// An HTTP chunk of the MMS-over-HTTP framing: type, length of ext + data, 8-byte ext header.
std::string HttpChunk(uint16_t type, uint32_t seq, const std::string& data) {
  // Low byte first, type 0x4824 goes out as "$H" and 0x4424 as "$D". The length is written twice
  // and leaves out the first 4 bytes: 200 bytes of data give a length of 208 and a chunk of 212.
  std::string out;
  Put16(out, type);
  Put16(out, static_cast<uint32_t>(data.size() + 8));
  Put32(out, seq);
  out.push_back('\0');
  out.push_back('\0');
  Put16(out, static_cast<uint32_t>(data.size() + 8));
  return out + data;
}

}  // namespace

std::string MmsAsfHeader(const MmsScript& s) {
  std::string h;
  PutGuid(h, 0x75B22630, 0x668E, 0x11CF, kA6D9);  // header object
  // Covers the header object with the two objects inside it, 230 bytes; the data object that
  // follows is not part of it.
  Put64(h, kHeaderObject + kFileProperties + kStreamProperties);
  Put32(h, 2);
  h.push_back('\x01');
  h.push_back('\x02');

  PutGuid(h, 0x8CABDCA1, 0xA947, 0x11CF, k8EE4);  // file properties
  Put64(h, kFileProperties);
  h.append(16, '\x11');                      // file id
  Put64(h, MmsStreamLength(s));              // file size
  Put64(h, 0);                               // creation date
  // A live stream gives 0 for packets and durations, but its file size is still filled in.
  Put64(h, s.live ? 0 : s.packets);          // data packets
  Put64(h, s.live ? 0 : 100000000ull);       // play duration (10 s)
  Put64(h, s.live ? 0 : 100000000ull);       // send duration
  Put64(h, 0);                               // preroll
  Put32(h, s.live ? 0x1 : 0x2);              // broadcast / seekable
  // Smallest and largest packet size are equal, which makes the packets fixed in size; that is why
  // shorter payloads get padded.
  Put32(h, s.packetSize);
  Put32(h, s.packetSize);
  Put32(h, 64000);

  PutGuid(h, 0xB7DC0791, 0xA9B7, 0x11CF, k8EE6);  // stream properties
  Put64(h, kStreamProperties);
  PutGuid(h, 0xF8699E40, 0x5B4D, 0x11CF, kA8FD);  // audio
  PutGuid(h, 0x20FB5700, 0x5B55, 0x11CF, kA8FD);  // no error correction
  Put64(h, 0);
  // Length of the type-specific data, the 18 zero bytes appended below; kStreamProperties counts
  // them as its "+ 18".
  Put32(h, 18);
  Put32(h, 0);
  Put16(h, 1);  // stream number 1
  Put32(h, 0);
  h.append(18, '\0');

  PutGuid(h, 0x75B22636, 0x668E, 0x11CF, kA6D9);  // data object
  Put64(h, kDataObjectHead + static_cast<uint64_t>(s.packets) * s.packetSize);
  h.append(16, '\x11');
  Put64(h, s.live ? 0 : s.packets);
  h.push_back('\x01');
  h.push_back('\x01');
  return h;
}

std::string MmsPacketPayload(const MmsScript& s, uint32_t i) {
  // Fills with a letter, appends the index and keeps the last s.payload bytes. With 200 bytes,
  // packet 1 is 196 times 'B' and then 01 00 00 00. Packets 0 and 26 share the letter 'A' and
  // differ only in that tail.
  std::string p(s.payload, static_cast<char>('A' + (i % 26)));
  Put32(p, i);  // a different tail per packet
  return p.substr(p.size() - s.payload);
}

uint32_t MmsStreamLength(const MmsScript& s) {
  // With the default script 280 + 4 * 256 = 1304, which is also the size of MmsRecording.
  return static_cast<uint32_t>(kHeaderLength + static_cast<uint64_t>(s.packets) * s.packetSize);
}

std::string MmsRecording(const MmsScript& s) {
  std::string out = MmsAsfHeader(s);
  for (uint32_t i = 0; i < s.packets; ++i) {
    std::string p = MmsPacketPayload(s, i);
    p.resize(s.packetSize, '\0');
    out += p;
  }
  return out;
}

FakeTcpServer::Handler NativeMmsServer(MmsScript s) {
  // The script is captured by value because the handler outlives this call. seq numbers the
  // command replies of one connection; data packets are numbered separately.
  return [s](FakeConn& c) {
    uint32_t seq = 0;
    for (;;) {
      const int command = ReadCommand(c);
      if (command < 0) return;
      if (s.garbage) {
        c.Send(std::string(64, '\x5A'));
        // Keeps the connection open, so the client has to judge the garbage itself and is not
        // helped by a close.
        c.WaitPeerClose();
        return;
      }
      switch (command) {
        case 0x01:  // connect info -> server info
          c.Send(Command(0x01, 0, 0, std::string(32, '\0'), seq++));
          break;
        case 0x02:  // transport -> accepted
          c.Send(Command(0x02, 0, 0, std::string(8, '\0'), seq++));
          break;
        case 0x05: {  // open file -> file opened; byte 15 of the body carries the broadcast flag
          std::string body(64, '\0');
          body[0] = 1;  // open id
          body[15] = s.live ? 0x02 : 0x00;
          c.Send(Command(0x06, 0, 0, body, seq++));
          break;
        }
        case 0x15: {  // header request -> ok, then the header in two data packets
          c.Send(Command(0x11, 0, 0, std::string(32, '\0'), seq++));
          std::string header = MmsAsfHeader(s);
          // The client must join both packets to get the 280 bytes; truncateHeader closes after
          // the first 140.
          const size_t half = header.size() / 2;
          c.Send(DataPacket(0, 2, 0x04, header.substr(0, half)));
          if (s.truncateHeader) {
            c.Close();
            return;
          }
          c.Send(DataPacket(1, 2, 0x08, header.substr(half)));
          break;
        }
        case 0x33:  // stream selection -> ok
          c.Send(Command(0x21, 0, 0, std::string(8, '\0'), seq++));
          break;
        case 0x07: {  // start -> the media, then the end or, live, nothing more
          for (uint32_t i = 0; i < s.packets; ++i) {
            if (i == s.dropAfter) break;
            if (!c.Send(DataPacket(i, 4, 0x04, MmsPacketPayload(s, i)))) return;
          }
          // endOfStream is tested first: dropAfter = 2 with it set sends two packets and a regular
          // end, and only without it (or live) does the connection drop. A live stream sent in
          // full, or holdAfterDrop, matches neither branch and stays open in silence.
          if (s.endOfStream && !s.live) {
            c.Send(Command(0x1E, 0, 0, std::string(8, '\0'), seq++));
          } else if (s.dropAfter < s.packets && !s.holdAfterDrop) {
            c.Close();
            return;
          }
          c.WaitPeerClose();
          return;
        }
        default:  // anything else (a ping answer...) needs no reply
          break;
      }
    }
  };
}

FakeTcpServer::Handler HttpMmsServer(MmsScript s) {
  return [s](FakeConn& c) {
    const std::string request = c.ReadUntil("\r\n\r\n");
    if (request.empty()) return;
    if (s.emptyAnswer) {
      c.Close();
      return;
    }
    if (s.httpStatus != 200) {
      c.Send("HTTP/1.0 " + std::to_string(s.httpStatus) + " Refused\r\nContent-Length: 0\r\n\r\n");
      c.Close();
      return;
    }
    // A request without this mark only wants the header: it gets that chunk and a close, so
    // streaming needs a second connection.
    const bool streaming = request.find("xPlayStrm=1") != std::string::npos;
    std::string answer = "HTTP/1.0 200 OK\r\nServer: Fake/1.0\r\nContent-Type: application/x-mms-framed\r\n";
    answer += s.live ? "Pragma: no-cache,client-id=7,features=\"broadcast\"\r\n\r\n"
                     : "Pragma: no-cache,client-id=7,features=\"seekable,stridx\"\r\n\r\n";
    if (s.garbage) {
      c.Send("HTTP/1.0 200 OK\r\n\r\n" + std::string(64, '\x5A'));
      c.Close();
      return;
    }
    std::string header = MmsAsfHeader(s);
    if (s.truncateHeader) {
      std::string chunk = HttpChunk(0x4824, 0, header);
      // The chunk has 292 bytes (12 + 280) and is cut at 146, while its length field still
      // promises all of it.
      c.Send(answer + chunk.substr(0, chunk.size() / 2));
      c.Close();
      return;
    }
    answer += HttpChunk(0x4824, 0, header);
    if (!streaming) {
      c.Send(answer);
      c.Close();
      return;
    }
    // The media chunks join the header in one answer, sent as a whole once the loop ends.
    for (uint32_t i = 0; i < s.packets && i < s.dropAfter; ++i) answer += HttpChunk(0x4424, i, MmsPacketPayload(s, i));
    if (!c.Send(answer)) return;
    // Tested before live, so a broadcast can be dropped as well.
    if (s.dropAfter < s.packets) {
      c.Close();
      return;
    }
    if (s.live) {
      c.WaitPeerClose();
      return;
    }
    // Built by hand because this chunk has only 4 bytes after its length, where HttpChunk would
    // write an 8-byte ext header.
    std::string end;
    Put16(end, 0x4524);
    Put16(end, 4);
    Put32(end, 0);
    c.Send(end);
    c.WaitPeerClose();
  };
}

}  // namespace zvtest
