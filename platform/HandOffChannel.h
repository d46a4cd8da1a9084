// The hand-off channel: how a second start, the launcher, the tool band (or any
// program of the user) finds the running ZelvoDM and hands it a request.
//
// A Unix-domain stream socket at <RuntimeDir()>/Zelvo Download Manager.sock (the
// run-time folder has mode 0700). Every request and every reply is a frame: a
// 32-bit little-endian kind, a 32-bit little-endian payload length, the payload.
// One connection may carry several requests, answered in order; a reply carries
// the kind of its request.
//
//   kind 1 identify       no payload   -> class name, a zero byte, window title
//   kind 2 bring forward  no payload   -> empty reply once the window is shown and raised
//   kind 3 copy data      20488 bytes  -> 4 bytes LE, 1 = taken, once the record is queued
//
// The receiver serves only peers of its own user (SO_PEERCRED). A frame of any
// other kind or length closes the connection without effect. Each connection has
// its own thread and a time limit per frame, so a slow or silent sender delays no
// one but itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// Class name and title of the main window, and the name of the socket.
extern const char kHandOffWindowName[];

constexpr uint32_t kFrameIdentify = 1;
constexpr uint32_t kFrameBringForward = 2;
constexpr uint32_t kFrameCopyData = 3;
constexpr size_t kCopyDataSize = 20488;

// <RuntimeDir()>/Zelvo Download Manager.sock, or "" when there is no usable run-time folder.
std::string HandOffSocketPath();

class HandOffServer {
 public:
  // Called on a connection thread (several may run at once) with the bytes of one
  // copy-data request. Copy them into the pending-request queue and return the
  // reply (1 = taken); the sender waits until this returns, so keep it short.
  using CopyDataHandler = std::function<uint32_t(const uint8_t* data, size_t size)>;
  // Called on a connection thread: show, restore and raise the window (typically
  // by posting to the window's thread), then call done() once, from any thread.
  // The sender's reply waits for done(), at most replyWaitMs.
  using BringForwardHandler = std::function<void(std::function<void()> done)>;

  struct Options {
    std::string socketPath;                   // "" means HandOffSocketPath()
    std::string className = kHandOffWindowName;
    std::string title = kHandOffWindowName;
    // A whole request frame must arrive within this, counted from the previous
    // reply (or the connection): idle and stalled connections are closed.
    int frameTimeoutMs = 10000;
    int replyWaitMs = 10000;     // longest wait for a bring-forward to be done
    int maxConnections = 16;     // further connections are closed at once
  };

  HandOffServer();
  ~HandOffServer();
  HandOffServer(const HandOffServer&) = delete;
  HandOffServer& operator=(const HandOffServer&) = delete;

  // Listens. 1 on success; 0 when the path is unusable or another live receiver
  // listens there already. A socket file left by a receiver that died is replaced.
  int Start(CopyDataHandler onCopyData, BringForwardHandler onBringForward, Options opts);
  int Start(CopyDataHandler onCopyData, BringForwardHandler onBringForward) {
    return Start(std::move(onCopyData), std::move(onBringForward), Options());
  }
  // Stops listening, ends every connection and removes the socket file if it is
  // still the one this server made. Safe to call twice; not from a handler.
  void Stop();
  const std::string& Path() const { return path_; }

 private:
  struct Conn;
  void AcceptLoop();
  void Serve(Conn* c);
  void Reap(bool all);

  CopyDataHandler onCopyData_;
  BringForwardHandler onBringForward_;
  Options opts_;
  std::string path_;
  int listenFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  unsigned long long sockDev_ = 0, sockIno_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex connMutex_;
  std::list<std::unique_ptr<Conn>> conns_;
};

class HandOffClient {
 public:
  HandOffClient() = default;
  ~HandOffClient();
  HandOffClient(const HandOffClient&) = delete;
  HandOffClient& operator=(const HandOffClient&) = delete;

  // Finds the running instance: connects to path ("" = HandOffSocketPath()) and
  // identifies. 1 when the receiver runs as this user and names both its class
  // and its title "Zelvo Download Manager"; else 0 and nothing stays open.
  // timeoutMs bounds each reply this client waits for, here and below.
  int Connect(const std::string& path = std::string(), int timeoutMs = 30000);
  // 1 once the receiver reports its window shown and raised.
  int BringForward();
  // Sends one record (exactly 20488 bytes) and waits until the receiver has
  // queued it. 1 when it answered 1 (taken); 0 otherwise (reply left in *reply).
  int SendCopyData(const uint8_t* data, size_t size, uint32_t* reply = nullptr);
  void Close();
  bool Connected() const { return fd_ >= 0; }

 private:
  int Request(uint32_t kind, const uint8_t* payload, size_t size, std::string& reply, size_t replyMax);
  int fd_ = -1;
  int timeoutMs_ = 30000;
};

}  // namespace platform
