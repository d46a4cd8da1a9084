/*
 * One mutex guards both replacing and calling the process-wide sink.
 */
#include "platform/MessagePost.h"

#include <mutex>

namespace platform {
namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

UiPostSink& Sink() {
  static UiPostSink sink;
  return sink;
}

}  // namespace

void SetUiPostSink(UiPostSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

int PostToUi(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // The mutex is not recursive, so the sink must not post or replace itself while it runs.
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (!Sink()) return 0;
  Sink()(msg, wparam, lparam);
  return 1;
}

}  // namespace platform
