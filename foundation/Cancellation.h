// Thread cancellation unwinds the stack with a special exception that must
// never be swallowed: catch (...) blocks on a cancellable path ask this and
// rethrow. (Catching abi::__forced_unwind by reference binds a null object.)
#pragma once

#include <exception>

// Inside a catch block: 1 if what is being caught is not a C++ exception, as
// the unwinding of a cancelled thread is not (the runtime hands out no
// exception_ptr for a foreign exception).
inline bool CaughtCancellation() { return std::current_exception() == nullptr; }
