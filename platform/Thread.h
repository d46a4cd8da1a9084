// A small pthread layer for the thread registry.
//
// Threads are born parked at a start gate and run their routine only after
// StartThread. Suspend/resume are done the way stop-the-world collectors do it:
// a real-time signal whose handler parks the thread on a futex until it is
// resumed; SuspendThread returns once the target is really parked. A suspended
// thread may hold any lock (even the allocator's), so suspension is a last resort
// before CancelThread, not a way to pause work.
//
// CancelThread is deferred pthread cancellation: the thread ends at its next
// cancellation point (poll, recv, sem waits, the Semaphore waits...), unwinding
// its stack so that C++ destructors run. A suspended thread is released so that
// it can get there. catch (...) blocks on a cancellable path must rethrow
// abi::__forced_unwind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

using ThreadRoutine = void (*)(void* arg);

// The control block of a thread made here; shared by its creator and the
// thread itself, so it stays valid after the thread has ended.
struct NativeThread;

// Creates a thread parked at its start gate; stack_bytes 0 means the default
// size (small sizes are raised to the system minimum). The thread's id is known
// when this returns. Null on failure.
//
// reusable: once the routine has returned, the system thread waits a while
// (kReuseSeconds) for the next reusable thread of the same stack size instead
// of ending, which then runs on it under the same id without the cost of a
// new system thread. To its creator and the calls below it is a new thread:
// the earlier one has ended (ThreadIsRunning 0, its id no longer suspended or
// cancelled through the old control block). A thread whose routine was
// cancelled, or that was left at another priority, ends as usual.
constexpr int kReuseSeconds = 5;
std::shared_ptr<NativeThread> CreateSuspendedThread(ThreadRoutine routine, void* arg,
                                                    size_t stack_bytes, bool reusable = false);

// Called by a reusable thread's routine that is about to return (it has
// handed its work on): a reusable thread made meanwhile waits a moment for
// this one to come back to the pool rather than starting another system
// thread; one made by this thread itself does not wait for it. Nothing for
// other threads.
void ThreadRoutineEnding();
// Takes ThreadRoutineEnding back: the routine has found more work and does not
// end yet (whoever waits for the thread stops waiting for it).
void ThreadRoutineGoesOn();

// The futex word the calling thread is about to sleep on, null once it is
// awake: a cancellation of a thread made here wakes the word, since such a
// sleep is no cancellation point. false for a thread not made here (nothing
// cancels it).
bool NoteSleepWord(uint32_t* word);

// Opens the start gate. 1 the first time, 0 afterwards.
int StartThread(NativeThread& thread);

// Parks the thread; returns 1 once it is parked (or if it already was: the
// suspensions nest). 0 if the thread has ended.
int SuspendThread(NativeThread& thread);

// Undoes one suspension; the thread continues when none is left. 1 if the
// thread was suspended, else 0.
int ResumeThread(NativeThread& thread);

// Requests deferred cancellation, opening the start gate and lifting any
// suspension so that the request can take effect. A thread cancelled before it
// was started still calls its routine, with the cancellation pending: its first
// cancellation point ends it. 1 if the thread was still running, else 0.
int CancelThread(NativeThread& thread);

// The kernel thread id (never 0).
uint32_t NativeThreadId(const NativeThread& thread);

// 1 while the thread's routine has not returned (or unwound).
int ThreadIsRunning(NativeThread& thread);

// Waits up to ms milliseconds for the routine to have returned or unwound.
// 1 if it has.
int WaitThreadEnded(NativeThread& thread, uint32_t ms);

// The calling thread's kernel id (never 0).
uint32_t CurrentThreadId();

// Priority levels 0 lowest, 1 below normal, 2 normal, 3 above normal, 4 highest,
// applied as the thread's nice value. 0 for any other level or for an id that
// is not a thread of this process. A level the process is not allowed to set (raising priority without
// the privilege) still counts as done: the thread keeps its current priority.
int SetThreadPriorityLevel(uint32_t tid, int level);

// The nice value used for a level (0..4).
int NiceForPriorityLevel(int level);

}  // namespace platform
