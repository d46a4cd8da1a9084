// MMS servers of our own, as FakeTcpServer handlers: a native MMS server
// (the command exchange on TCP, the ASF header and media as data packets, an
// optional end-of-stream command) and an MMS-over-HTTP server (the header
// request and the streaming request, "$H"/"$D"/"$E" chunks). Each speaks just
// enough for a client library to connect, read the header and the packets,
// see a live broadcast and an end of stream, and can misbehave on demand.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/FakeServer.h"

namespace zvtest {

struct MmsScript {
  uint32_t packetSize = 256;   // the ASF packet length
  uint32_t packets = 4;        // media packets sent
  uint32_t payload = 200;      // bytes in each media packet (padded by the client)
  bool live = false;           // a broadcast: no end, nothing to resume
  bool endOfStream = true;     // native: send the end-of-stream command after the packets
  bool garbage = false;        // answer the first command with garbage
  bool truncateHeader = false; // send half of the ASF header, then close
  // Stop after this many media packets: native with endOfStream, announce the
  // end there (a stream shorter than its header said); else drop the connection.
  uint32_t dropAfter = 0xFFFFFFFF;
  bool holdAfterDrop = false;  // native, instead of dropping: keep the connection open and silent
  int httpStatus = 200;        // HTTP: any other status is answered without a body
  bool emptyAnswer = false;    // HTTP: close without a byte of answer
};

// The ASF header the servers send (header object, file properties with the
// whole length, one audio stream, data object header).
std::string MmsAsfHeader(const MmsScript& s);
// The bytes of media packet i as sent (before padding).
std::string MmsPacketPayload(const MmsScript& s, uint32_t i);
// The stream's length as its file properties give it.
uint32_t MmsStreamLength(const MmsScript& s);
// What a client that records the whole stream writes: header, then each
// packet padded with zeros to the packet size.
std::string MmsRecording(const MmsScript& s);

FakeTcpServer::Handler NativeMmsServer(MmsScript s);
FakeTcpServer::Handler HttpMmsServer(MmsScript s);

}  // namespace zvtest
