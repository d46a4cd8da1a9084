#include "platform/SecretService.h"

#include <dlfcn.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// libsecret (and with it GLib, GIO and libgcrypt) is loaded the first time the
// service is asked for, never at start: a program that never needs the key
// (zvget, a launcher) does not pay for it in start-up time or memory, and a
// machine without the library simply has no secret service. The header gives
// the types; dlsym on the library finds its dependencies' symbols as well.
struct SecretApi {
  decltype(&secret_password_lookup) lookup = nullptr;
  decltype(&secret_password_lookup_finish) lookupFinish = nullptr;
  decltype(&secret_password_free) passwordFree = nullptr;
  decltype(&secret_password_store) store = nullptr;
  decltype(&secret_password_store_finish) storeFinish = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  decltype(&g_main_context_new) contextNew = nullptr;
  decltype(&g_main_context_push_thread_default) pushDefault = nullptr;
  decltype(&g_main_context_pop_thread_default) popDefault = nullptr;
  decltype(&g_main_context_iteration) iteration = nullptr;
  decltype(&g_main_context_unref) contextUnref = nullptr;
  decltype(&g_cancellable_new) cancellableNew = nullptr;
  decltype(&g_cancellable_cancel) cancel = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&g_get_monotonic_time) monotonicTime = nullptr;
  decltype(&g_timeout_source_new) timeoutSourceNew = nullptr;
  decltype(&g_source_set_callback) sourceSetCallback = nullptr;
  decltype(&g_source_attach) sourceAttach = nullptr;
  decltype(&g_source_destroy) sourceDestroy = nullptr;
  decltype(&g_source_unref) sourceUnref = nullptr;
};

template <typename T>
bool Bind(void* library, T& fn, const char* name) {
  fn = reinterpret_cast<T>(dlsym(library, name));
  return fn != nullptr;
}

// The loaded library's entry points, or nullptr when it cannot be loaded. The
// library stays loaded for the life of the process (GLib cannot be unloaded).
const SecretApi* Api() {
  static std::once_flag once;
  static SecretApi api;
  static bool ready = false;
  std::call_once(once, [] {
    void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    ready =
        Bind(library, api.lookup, "secret_password_lookup") &&
        Bind(library, api.lookupFinish, "secret_password_lookup_finish") &&
        Bind(library, api.passwordFree, "secret_password_free") && Bind(library, api.store, "secret_password_store") &&
        Bind(library, api.storeFinish, "secret_password_store_finish") &&
        Bind(library, api.errorFree, "g_error_free") && Bind(library, api.contextNew, "g_main_context_new") &&
        Bind(library, api.pushDefault, "g_main_context_push_thread_default") &&
        Bind(library, api.popDefault, "g_main_context_pop_thread_default") &&
        Bind(library, api.iteration, "g_main_context_iteration") &&
        Bind(library, api.contextUnref, "g_main_context_unref") &&
        Bind(library, api.cancellableNew, "g_cancellable_new") && Bind(library, api.cancel, "g_cancellable_cancel") &&
        Bind(library, api.objectUnref, "g_object_unref") && Bind(library, api.monotonicTime, "g_get_monotonic_time") &&
        Bind(library, api.timeoutSourceNew, "g_timeout_source_new") &&
        Bind(library, api.sourceSetCallback, "g_source_set_callback") &&
        Bind(library, api.sourceAttach, "g_source_attach") && Bind(library, api.sourceDestroy, "g_source_destroy") &&
        Bind(library, api.sourceUnref, "g_source_unref");
  });
  return ready ? &api : nullptr;
}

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
  const SecretApi& api = *Api();
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  gchar* text = api.lookupFinish(result, &error);
  if (error != nullptr) {
    p->status = SecretStatus::kUnavailable;
    api.errorFree(error);
  } else if (text != nullptr) {
    p->status = SecretStatus::kOk;
    p->secret = text;
    api.passwordFree(text);
  } else {
    p->status = SecretStatus::kMissing;
  }
  p->done = true;
}

void StoreDone(GObject*, GAsyncResult* result, gpointer data) {
  const SecretApi& api = *Api();
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  const gboolean ok = api.storeFinish(result, &error);
  if (error != nullptr) api.errorFree(error);
  p->status = ok ? SecretStatus::kOk : SecretStatus::kUnavailable;
  p->done = true;
}

gboolean WakeUp(gpointer) { return G_SOURCE_REMOVE; }

// Runs one asynchronous request on a private main context of this thread until
// it finishes or the time is up; then it is cancelled and given one more
// second to wind down.
template <typename StartFn>
SecretStatus RunBounded(const SecretApi& api, Pending* p, int timeoutMs, StartFn start) {
  GMainContext* context = api.contextNew();
  api.pushDefault(context);
  GCancellable* cancel = api.cancellableNew();
  start(cancel);
  gint64 deadline = api.monotonicTime() + static_cast<gint64>(timeoutMs) * 1000;
  bool cancelled = false;
  while (!p->done) {
    const gint64 now = api.monotonicTime();
    if (now >= deadline) {
      if (cancelled) break;
      api.cancel(cancel);
      cancelled = true;
      deadline = now + 1000 * 1000;
      continue;
    }
    GSource* timer = api.timeoutSourceNew(static_cast<guint>((deadline - now + 999) / 1000));
    api.sourceSetCallback(timer, WakeUp, nullptr, nullptr);
    api.sourceAttach(timer, context);
    api.iteration(context, TRUE);
    api.sourceDestroy(timer);
    api.sourceUnref(timer);
  }
  api.popDefault(context);
  if (!p->done) return SecretStatus::kUnavailable;  // p, cancel and context are left behind
  const SecretStatus status = cancelled ? SecretStatus::kUnavailable : p->status;
  api.objectUnref(cancel);
  api.contextUnref(context);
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

SecretStatus LookupSecret(const std::string& schema, const std::string& keyId, std::string& secret, int timeoutMs) {
  if (!HaveSessionBus()) return SecretStatus::kUnavailable;
  const SecretApi* api = Api();
  if (api == nullptr) return SecretStatus::kUnavailable;
  auto* p = new Pending(schema);
  const SecretStatus status = RunBounded(*api, p, timeoutMs, [&](GCancellable* cancel) {
    api->lookup(&p->schema, cancel, LookupDone, p, "key-id", keyId.c_str(), nullptr);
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
  const SecretApi* api = Api();
  if (api == nullptr) return SecretStatus::kUnavailable;
  auto* p = new Pending(schema);
  const SecretStatus status = RunBounded(*api, p, timeoutMs, [&](GCancellable* cancel) {
    api->store(&p->schema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancel, StoreDone, p, "key-id",
               keyId.c_str(), nullptr);
  });
  if (!p->done) return status;
  delete p;
  return status;
}

}  // namespace platform
