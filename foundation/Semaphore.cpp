/*
 * Guards count_ with a mutex and lets takers sleep on a condition variable while it is 0. Release
 * adds one and wakes one taker; the take methods subtract one under the same mutex, so the count
 * stays between 0 and maximum_. Waiting takers register Unlock as a cleanup handler, because a
 * thread cancelled in the wait holds the mutex again when its handlers run.
 */
#include "foundation/Semaphore.h"

#include <cerrno>
#include <ctime>

namespace {

void Unlock(void* m) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(m)); }

}  // namespace

Semaphore::Semaphore() : Semaphore(0, 1) {}

Semaphore::Semaphore(uint32_t initial, uint32_t maximum)
    : count_(initial), initial_(initial), maximum_(maximum == 0 ? 1 : maximum) {
  if (count_ > maximum_) count_ = maximum_;
  pthread_mutex_init(&mutex_, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Must match the clock TakeTimed reads its deadline from; a change of the system time then
  // cannot stretch or cut a wait.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attr);
  pthread_condattr_destroy(&attr);
}

Semaphore::~Semaphore() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

void Semaphore::Take() {
  pthread_mutex_lock(&mutex_);
  pthread_cleanup_push(Unlock, &mutex_);
  while (count_ == 0) pthread_cond_wait(&cond_, &mutex_);
  --count_;
  pthread_cleanup_pop(1);
}

int Semaphore::TakeTimed(uint32_t ms) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // The wait rejects a tv_nsec of a full second or more. With ms 2500 at 700000000 ns, the sum
  // 1200000000 becomes one more second and 200000000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int taken = 0;
  pthread_mutex_lock(&mutex_);
  pthread_cleanup_push(Unlock, &mutex_);
  while (count_ == 0) {
    if (pthread_cond_timedwait(&cond_, &mutex_, &deadline) == ETIMEDOUT) break;
  }
  // Tested even after a time-out, so a release that came in at the last moment is still taken.
  if (count_ > 0) {
    --count_;
    taken = 1;
  }
  pthread_cleanup_pop(1);
  return taken;
}

int Semaphore::TryTake() {
  int taken = 0;
  pthread_mutex_lock(&mutex_);
  if (count_ > 0) {
    --count_;
    taken = 1;
  }
  pthread_mutex_unlock(&mutex_);
  return taken;
}

int Semaphore::Release() {
  int grew = 0;
  pthread_mutex_lock(&mutex_);
  if (count_ < maximum_) {
    ++count_;
    grew = 1;
    // Signalled under the lock: a woken taker may destroy the semaphore at once.
    pthread_cond_signal(&cond_);
  }
  pthread_mutex_unlock(&mutex_);
  return grew;
}
