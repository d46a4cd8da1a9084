#include "platform/SecretService.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

namespace platform {
namespace {

// One request in flight. It lives on the heap: a request the service never
// finishes, even after its cancellation, is left behind rather than have its
// callback write into a stack frame that is gone.
struct Pending {
  std::string schemaName;
  SecretSchema schema{};
  bool done = false;
  SecretStatus status = SecretStatus::kUnavailable;
  std::string secret;

  explicit Pending(const std::string& name) : schemaName(name) {
    schema.name = schemaName.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0].name = "key-id";
    schema.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
  }
};

void LookupDone(GObject*, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  gchar* text = secret_password_lookup_finish(result, &error);
  if (error != nullptr) {
    p->status = SecretStatus::kUnavailable;
    g_error_free(error);
  } else if (text != nullptr) {
    p->status = SecretStatus::kOk;
    p->secret = text;
    secret_password_free(text);
  } else {
    p->status = SecretStatus::kMissing;
  }
  p->done = true;
}

void StoreDone(GObject*, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  const gboolean ok = secret_password_store_finish(result, &error);
  if (error != nullptr) g_error_free(error);
  p->status = ok ? SecretStatus::kOk : SecretStatus::kUnavailable;
  p->done = true;
}

gboolean WakeUp(gpointer) { return G_SOURCE_REMOVE; }

// Runs one asynchronous request on a private main context of this thread until
// it finishes or the time is up; then it is cancelled and given one more
// second to wind down.
template <typename StartFn>
SecretStatus RunBounded(Pending* p, int timeoutMs, StartFn start) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancel = g_cancellable_new();
  start(cancel);
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
  bool cancelled = false;
  while (!p->done) {
    const gint64 now = g_get_monotonic_time();
    if (now >= deadline) {
      if (cancelled) break;
      g_cancellable_cancel(cancel);
      cancelled = true;
      deadline = now + 1000 * 1000;
      continue;
    }
    GSource* timer = g_timeout_source_new(static_cast<guint>((deadline - now + 999) / 1000));
    g_source_set_callback(timer, WakeUp, nullptr, nullptr);
    g_source_attach(timer, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  g_main_context_pop_thread_default(context);
  if (!p->done) return SecretStatus::kUnavailable;  // p, cancel and context are left behind
  const SecretStatus status = cancelled ? SecretStatus::kUnavailable : p->status;
  g_object_unref(cancel);
  g_main_context_unref(context);
  return status;
}

}  // namespace

int HaveSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return 1;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return 0;
  struct stat st;
  const std::string bus = std::string(runtime) + "/bus";
  return stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? 1 : 0;
}

SecretStatus LookupSecret(const std::string& schema, const std::string& keyId, std::string& secret,
                          int timeoutMs) {
  if (!HaveSessionBus()) return SecretStatus::kUnavailable;
  auto* p = new Pending(schema);
  const SecretStatus status = RunBounded(p, timeoutMs, [&](GCancellable* cancel) {
    secret_password_lookup(&p->schema, cancel, LookupDone, p, "key-id", keyId.c_str(), nullptr);
  });
  if (!p->done) return status;
  if (status == SecretStatus::kOk) secret.swap(p->secret);
  if (!p->secret.empty()) explicit_bzero(p->secret.data(), p->secret.size());
  delete p;
  return status;
}

SecretStatus StoreSecret(const std::string& schema, const std::string& keyId, const std::string& label,
                         const std::string& secret, int timeoutMs) {
  if (!HaveSessionBus()) return SecretStatus::kUnavailable;
  auto* p = new Pending(schema);
  const SecretStatus status = RunBounded(p, timeoutMs, [&](GCancellable* cancel) {
    secret_password_store(&p->schema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancel,
                          StoreDone, p, "key-id", keyId.c_str(), nullptr);
  });
  if (!p->done) return status;
  delete p;
  return status;
}

}  // namespace platform
