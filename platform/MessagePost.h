// How services reach the window: they post (message id, wParam, lParam) and the
// GUI, when it exists, turns each post into a queued event on its own thread.
// The core never includes Qt; headless programs and tests install a sink of
// their own or none (posts are then dropped and PostToUi returns 0).
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

using UiPostSink = std::function<void(uint32_t msg, uintptr_t wparam, intptr_t lparam)>;

// Replaces the process-wide sink; an empty function removes it.
void SetUiPostSink(UiPostSink sink);

// 1 when a sink took the message, 0 when none is installed. The sink runs on
// the posting thread and must only queue.
int PostToUi(uint32_t msg, uintptr_t wparam, intptr_t lparam);

// Private messages start here, as they do for the window system the messages
// were numbered for.
inline constexpr uint32_t kUserMessageBase = 1024;

}  // namespace platform
