// The process-wide thread registry: every worker thread is created through it
// (suspended), named, started, and if need be suspended and terminated, by its
// id alone. Each thread's function runs inside an exception trap: an exception
// that escapes it is written to the system event log ("ThreadLib::Thread
// Exception::" + the thread's name) and the thread ends normally.
//
// It also offers a synchronous send/receive/reply exchange of small fixed-size
// messages between registered threads (the sender is blocked from send to reply).
//
// Ids are kernel thread ids (32-bit, never 0); 0 is the failure result of every
// operation returning an id. Boolean results are 1/0. Every operation fails
// (0) before Initialize and after Shutdown.
//
// Terminate is a last resort for hung threads: it unregisters the thread at once
// and cancels it; the thread ends at its next cancellation point (poll, recv,
// Semaphore waits, Receive/Send waits...), unwinding its stack so that C++
// destructors run. Code on a worker's path must therefore not swallow
// the cancellation in catch (...) blocks (see foundation/Cancellation.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/PtrList.h"
#include "foundation/Semaphore.h"

namespace platform {
struct NativeThread;
}

enum class ThreadState : uint32_t {
  Ended = 0,           // ended or killed
  Created = 1,         // created suspended, not yet started
  Ready = 2,           // running, not inside the message exchange
  SendBlocked = 3,     // has sent; waits until the target receives
  ReceiveBlocked = 4,  // waits in receive for a sender
  ReplyBlocked = 5,    // its message was received; waits for the reply
};

// Owned by the caller, typically on its stack.
struct ThreadMessage {
  // Released by a receiver when it starts to wait; taken by the sender that
  // delivers straight into the waiting receiver's message.
  Semaphore ready{0, 1};
  // Filled by the library: the sender's id on send and on receipt, the
  // replier's id in a reply.
  uint32_t sender = 0;
  // Meaning agreed between the two parties.
  uint32_t word1 = 0;
  uint32_t word2 = 0;
};

// The entry function of a registered thread; its result is the exit code.
using ThreadEntry = uint32_t (*)(void* user_data);

// One per registered thread. Fields are guarded by the registry's global lock.
struct ThreadRecord {
  // None for attached threads (including the one that called Initialize).
  std::shared_ptr<platform::NativeThread> handle;
  uint32_t id = 0;
  ThreadState state = ThreadState::Ended;
  std::unique_ptr<char[]> name;  // none until SetName
  ThreadEntry entry = nullptr;
  void* user_data = nullptr;  // not owned
  Semaphore wake{0, 1};       // the thread waits on it inside the exchange
  PtrList send_queue;         // ThreadRecord*: senders waiting for this thread to receive
  PtrList reply_queue;        // ThreadRecord*: senders received and not yet answered
  ThreadMessage* message = nullptr;  // the caller's, while inside send or receive
  ThreadRecord* partner = nullptr;   // the target while waiting for a reply

  // Bookkeeping of the registry.
  bool registered = false;     // in the table
  bool owned_by_thread = false;  // created here: the thread itself frees the record
};

namespace ThreadLib {

constexpr uint32_t kDefaultBuckets = 1999;

// Sets up the registry with n buckets and registers the caller (state Ready).
// The caller's id, or 0 on failure (also when already initialised).
uint32_t Initialize(uint32_t buckets = kDefaultBuckets);
// Tears the registry down. Threads still running end without touching it; ones
// blocked in the exchange are woken as if their partner had ended. Records of
// attached threads that are still inside the exchange stay allocated.
int Shutdown();

// A suspended thread (state Created) that runs entry(user_data) once started.
uint32_t Create(ThreadEntry entry, void* user_data);
uint32_t CreateWithStack(ThreadEntry entry, void* user_data, uint32_t stack_kib);
// As CreateWithStack, on a system thread that an earlier reusable thread of
// this size left behind when there is one (platform::CreateSuspendedThread):
// for threads that come and go by the thousand. The id may be one an ended
// thread had.
uint32_t CreateReusableWithStack(ThreadEntry entry, void* user_data, uint32_t stack_kib);
// A reusable thread's function is about to return (platform::ThreadRoutineEnding),
// or after all goes on with more work (platform::ThreadRoutineGoesOn).
void RoutineEnding();
void RoutineGoesOn();
// Created -> Ready and running. 0 if unknown or not Created.
int Start(uint32_t id);
// Parks the thread (state unchanged); nests. 1 once it is parked. Only threads
// created here can be suspended.
int Suspend(uint32_t id);
// Undoes one Suspend; 1 if the thread was suspended.
int Resume(uint32_t id);
// Unregisters the thread and cancels it (see above). Only threads created here.
int Terminate(uint32_t id);
int Exists(uint32_t id);
// Copies name into the record (null clears it and fails).
int SetName(uint32_t id, const char* name);
// 0 lowest, 1 below normal, 2 normal, 3 above normal, 4 highest.
int SetPriority(uint32_t id, int level);
// Registers the calling thread (state Ready, no entry). 0 if already registered.
int Attach();
// Unregisters the calling thread. 0 if it was not registered.
int Detach();
uint32_t Count();
uint32_t CurrentId();
// The record's state; Ended for unknown ids.
ThreadState StateOf(uint32_t id);

// Blocks until the target replies; the replier's id, 0 on failure. If the
// target ends before replying, the result is the caller's own id and the
// message is unchanged.
uint32_t Send(uint32_t target, ThreadMessage* message);
// As Send; 0 if no reply came within ms. A timed-out message is withdrawn: the
// target never sees it.
uint32_t SendTimed(uint32_t target, ThreadMessage* message, uint32_t ms);
// Blocks until a message arrives; the sender's id, 0 on failure.
uint32_t Receive(ThreadMessage* message);
// As Receive; 0 if nothing arrived within ms.
uint32_t ReceiveTimed(ThreadMessage* message, uint32_t ms);
// Answers a message the caller received from sender.
int Reply(uint32_t sender, ThreadMessage* message);
// Answers on behalf of replier, the thread that received the message.
int ReplyAs(uint32_t sender, uint32_t replier, ThreadMessage* message);

}  // namespace ThreadLib
