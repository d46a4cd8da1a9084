// A blocking queue of byte messages between threads, fed and read by any
// number of threads. Every posted message goes to exactly one reader; a reader
// blocked in Get is woken by a Post or by Close, and no wake-up is lost when
// several readers wait. The queue owns the messages it holds.
//
// A new queue is closed: Open it before posting.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class MessageQueue {
 public:
  using Message = std::vector<uint8_t>;

  MessageQueue();
  // Frees what is still queued. No thread may be inside Get any more.
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // 1 if the queue was closed (it opens, empty, with no waiting readers); 0 if
  // it was open already.
  int Open();
  // 1 if the queue was open: it closes, frees every queued message and wakes
  // every waiting reader (each returns none). 0 if it was closed already.
  int Close();
  // 1 if open: the queue takes the message over (moved from) and wakes one
  // waiting reader. 0 if closed: the message is left untouched with the caller.
  int Post(Message&& message);
  // Copies bytes into a new message and posts it.
  int Post(const void* data, size_t size);
  // The oldest message, or none when empty or closed. Never blocks.
  std::optional<Message> TryGet();
  // The oldest message; waits while the queue is open and empty; none once it
  // is closed. A thread cancelled while waiting leaves the queue consistent.
  std::optional<Message> Get();

  int IsOpen();
  size_t Size();
  uint32_t WaitingReaders();

 private:
  static void LeaveWait(void* queue);

  pthread_mutex_t mu_;
  pthread_cond_t signal_;
  std::deque<Message> items_;
  bool open_ = false;
  uint32_t waiting_readers_ = 0;
};
