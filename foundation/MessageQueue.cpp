#include "foundation/MessageQueue.h"

#include <cstring>

namespace {

class Locked {
 public:
  explicit Locked(pthread_mutex_t& mu) : mu_(mu) { pthread_mutex_lock(&mu_); }
  ~Locked() { pthread_mutex_unlock(&mu_); }

 private:
  pthread_mutex_t& mu_;
};

}  // namespace

MessageQueue::MessageQueue() {
  pthread_mutex_init(&mu_, nullptr);
  pthread_cond_init(&signal_, nullptr);
}

MessageQueue::~MessageQueue() {
  pthread_cond_destroy(&signal_);
  pthread_mutex_destroy(&mu_);
}

int MessageQueue::Open() {
  Locked lock(mu_);
  if (open_) return 0;
  open_ = true;
  items_.clear();
  return 1;
}

int MessageQueue::Close() {
  std::deque<Message> dropped;
  {
    Locked lock(mu_);
    if (!open_) return 0;
    open_ = false;
    dropped.swap(items_);
    // Every waiter must see the close, not just one.
    pthread_cond_broadcast(&signal_);
  }
  return 1;
}

int MessageQueue::Post(Message&& message) {
  Locked lock(mu_);
  if (!open_) return 0;
  items_.push_back(std::move(message));
  // One message, one reader. A condition variable keeps every signal, so two
  // posts before any reader runs still wake two readers.
  if (waiting_readers_ > 0) pthread_cond_signal(&signal_);
  return 1;
}

int MessageQueue::Post(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  Message message(bytes, bytes + (data != nullptr ? size : 0));
  return Post(std::move(message));
}

std::optional<MessageQueue::Message> MessageQueue::TryGet() {
  Locked lock(mu_);
  if (!open_ || items_.empty()) return std::nullopt;
  Message message = std::move(items_.front());
  items_.pop_front();
  return message;
}

void MessageQueue::LeaveWait(void* queue) {
  auto* q = static_cast<MessageQueue*>(queue);
  --q->waiting_readers_;
  pthread_mutex_unlock(&q->mu_);
}

std::optional<MessageQueue::Message> MessageQueue::Get() {
  std::optional<Message> result;
  pthread_mutex_lock(&mu_);
  // Cancellation may strike inside the wait: the handler then retracts this
  // reader and gives the mutex back.
  ++waiting_readers_;
  pthread_cleanup_push(&MessageQueue::LeaveWait, this);
  while (open_ && items_.empty()) pthread_cond_wait(&signal_, &mu_);
  if (open_) {
    result.emplace(std::move(items_.front()));
    items_.pop_front();
  }
  pthread_cleanup_pop(1);
  return result;
}

int MessageQueue::IsOpen() {
  Locked lock(mu_);
  return open_ ? 1 : 0;
}

size_t MessageQueue::Size() {
  Locked lock(mu_);
  return items_.size();
}

uint32_t MessageQueue::WaitingReaders() {
  Locked lock(mu_);
  return waiting_readers_;
}
