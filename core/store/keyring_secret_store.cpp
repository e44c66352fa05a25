// The Secret Service (gnome-keyring, KWallet) behind SecretStore.
//
// libsecret's calls can block for as long as the keyring daemon takes: a
// daemon that hangs, or an unlock prompt nobody answers, would stall a
// download start. So every call runs on one keyring thread and the caller
// waits at most kCallLimit; after that the call is cancelled: a store has
// failed (the caller keeps the secret in the database) and a lookup is
// unknown. While a cancelled call still holds the keyring thread, further
// calls fail at once instead of queueing behind it.

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/store/secret_store.hpp"

namespace velmora {

namespace {

constexpr auto kCallLimit = std::chrono::milliseconds(2000);
constexpr const char* kApplicationId = "com.velmora.downloader";

class KeyringThread {
 public:
  // Never destroyed: the thread may still sit in a daemon call at exit, and
  // joining it there would hang the exit it was meant to spare.
  static KeyringThread& shared() {
    static auto* instance = new KeyringThread();
    return *instance;
  }

  // The job's answer, or nullopt when it did not finish within `limit`.
  template <typename T>
  std::optional<T> run(std::function<T(GCancellable*)> job, std::chrono::milliseconds limit) {
    auto answer = std::make_shared<std::optional<T>>();
    auto call = std::make_shared<Call>();
    call->body = [answer, job = std::move(job)](GCancellable* cancellable) {
      *answer = job(cancellable);
    };

    std::unique_lock lock(mutex_);
    if (wedged_) return std::nullopt;
    queue_.push_back(call);
    work_ready_.notify_one();
    if (work_done_.wait_for(lock, limit, [&] { return call->done; })) return std::move(*answer);

    call->abandoned = true;
    if (running_ != call) return std::nullopt;  // never started; the thread skips it
    wedged_ = true;
    lock.unlock();
    g_cancellable_cancel(call->cancellable);
    return std::nullopt;
  }

 private:
  struct Call {
    Call() : cancellable(g_cancellable_new()) {}
    ~Call() { g_object_unref(cancellable); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    std::function<void(GCancellable*)> body;
    GCancellable* cancellable;
    bool abandoned = false;  // guarded by mutex_
    bool done = false;       // guarded by mutex_
  };

  KeyringThread() {
    std::thread([this] { serve(); }).detach();
  }

  void serve() {
    for (;;) {
      std::shared_ptr<Call> call;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [&] { return !queue_.empty(); });
        call = std::move(queue_.front());
        queue_.pop_front();
        if (call->abandoned) continue;
        running_ = call;
      }
      call->body(call->cancellable);
      {
        std::lock_guard lock(mutex_);
        call->done = true;
        running_.reset();
        wedged_ = false;
      }
      work_done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<std::shared_ptr<Call>> queue_;
  std::shared_ptr<Call> running_;
  bool wedged_ = false;
};

const SecretSchema* velmora_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.velmora.downloader.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"data_dir", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"item", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Owns the attribute table of one call; the strings must outlive it.
class Attributes {
 public:
  Attributes(const std::string& data_dir, const std::string& item)
      : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("application"),
                        const_cast<char*>(kApplicationId));
    g_hash_table_insert(table_, const_cast<char*>("data_dir"), const_cast<char*>(data_dir.c_str()));
    g_hash_table_insert(table_, const_cast<char*>("item"), const_cast<char*>(item.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

// Without a session bus GLib would try to autolaunch one (and may spawn
// dbus-launch on an X display): a machine without a session has no keyring.
bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || *runtime_dir == '\0') return false;
  std::error_code ignored;
  return std::filesystem::is_socket(std::filesystem::path(runtime_dir) / "bus", ignored);
}

// One spelling per directory, so a trailing slash or a "." does not split
// one directory's secrets into two sets.
std::string directory_key(const std::filesystem::path& data_dir) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(data_dir, error);
  if (error) resolved = std::filesystem::absolute(data_dir, error).lexically_normal();
  if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path()) {
    resolved = resolved.parent_path();
  }
  return resolved.string();
}

SecretLookup lookup_now(const std::string& data_dir, const std::string& item,
                        GCancellable* cancellable) {
  Attributes attributes(data_dir, item);
  GError* error = nullptr;
  SecretValue* value =
      secret_password_lookupv_binary_sync(velmora_schema(), attributes.get(), cancellable, &error);
  if (error != nullptr) {
    g_error_free(error);
    if (value != nullptr) secret_value_unref(value);
    return SecretLookup::unknown();
  }
  if (value == nullptr) return SecretLookup::absent();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes, length);
  secret_value_unref(value);
  return SecretLookup::found(std::move(secret));
}

class KeyringSecretStore final : public SecretStore {
 public:
  explicit KeyringSecretStore(std::string data_dir) : data_dir_(std::move(data_dir)) {}

  bool available() override {
    std::call_once(probed_, [this] { presence_ = probe(); });
    return presence_ == Presence::answered;
  }

  SecretLookup lookup(const std::string& item) override {
    if (!available()) {
      // Without a session nothing ever left the database; a keyring that
      // failed the probe may still hold what earlier runs gave it.
      return presence_ == Presence::no_session ? SecretLookup::absent() : SecretLookup::unknown();
    }
    auto answer = KeyringThread::shared().run<SecretLookup>(
        [dir = data_dir_, item](GCancellable* cancellable) {
          return lookup_now(dir, item, cancellable);
        },
        kCallLimit);
    return answer.value_or(SecretLookup::unknown());
  }

  bool store(const std::string& item, const std::string& secret) override {
    if (!available() || store_timed_out_) return false;
    auto answer = KeyringThread::shared().run<bool>(
        [dir = data_dir_, item, secret](GCancellable* cancellable) {
          Attributes attributes(dir, item);
          std::string label = "Velmora Downloader (" + item + ")";
          SecretValue* value =
              secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
          GError* error = nullptr;
          gboolean stored = secret_password_storev_binary_sync(
              velmora_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
              cancellable, &error);
          secret_value_unref(value);
          if (error != nullptr) {
            g_error_free(error);
            return false;
          }
          return stored == TRUE;
        },
        kCallLimit);
    // A keyring that lets a store run out its time (an unlock prompt that
    // nobody can answer) would make every later Save wait the whole limit
    // too: for the rest of the run the caller keeps secrets in the database.
    if (!answer) store_timed_out_ = true;
    return answer.value_or(false);
  }

  void remove(const std::string& item) override {
    if (!available()) return;
    (void)KeyringThread::shared().run<bool>(
        [dir = data_dir_, item](GCancellable* cancellable) {
          Attributes attributes(dir, item);
          GError* error = nullptr;
          gboolean removed =
              secret_password_clearv_sync(velmora_schema(), attributes.get(), cancellable, &error);
          if (error != nullptr) g_error_free(error);
          return removed == TRUE;
        },
        kCallLimit);
  }

 private:
  enum class Presence { answered, no_session, unanswered };

  // A keyring counts as present when a search through it answers without
  // error; an empty answer is fine.
  Presence probe() {
    if (!session_bus_configured()) return Presence::no_session;
    auto answer = KeyringThread::shared().run<bool>(
        [dir = data_dir_](GCancellable* cancellable) {
          return !lookup_now(dir, std::string(), cancellable).is_unknown();
        },
        kCallLimit);
    return answer.value_or(false) ? Presence::answered : Presence::unanswered;
  }

  std::string data_dir_;
  std::once_flag probed_;
  Presence presence_ = Presence::unanswered;
  std::atomic<bool> store_timed_out_{false};
};

}  // namespace

std::shared_ptr<SecretStore> make_keyring_secret_store(const std::filesystem::path& data_dir) {
  return std::make_shared<KeyringSecretStore>(directory_key(data_dir));
}

}  // namespace velmora
