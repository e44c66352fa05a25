/*
 * Provides two SecretStore implementations that need no keyring, each handed out as a shared
 * pointer to the interface. One holds secrets in a map for as long as the object lives; the other
 * refuses them all.
 */
#include "core/store/secret_store.hpp"

#include <map>
#include <mutex>

namespace velmora {

namespace {

class MemorySecretStore final : public SecretStore {
 public:
  bool available() override { return true; }

  SecretLookup lookup(const std::string& item) override {
    // The lock lasts until the result is built, so no other thread can change or erase the entry
    // while it is read.
    std::lock_guard lock(mutex_);
    auto found = secrets_.find(item);
    if (found == secrets_.end()) return SecretLookup::absent();
    return SecretLookup::found(found->second);
  }

  bool store(const std::string& item, const std::string& secret) override {
    std::lock_guard lock(mutex_);
    secrets_[item] = secret;
    return true;
  }

  void remove(const std::string& item) override {
    std::lock_guard lock(mutex_);
    secrets_.erase(item);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

// Lookups answer absent rather than unknown, since this store can never hold a secret.
class NullSecretStore final : public SecretStore {
 public:
  bool available() override { return false; }
  SecretLookup lookup(const std::string&) override { return SecretLookup::absent(); }
  bool store(const std::string&, const std::string&) override { return false; }
  void remove(const std::string&) override {}
};

}  // namespace

std::shared_ptr<SecretStore> make_memory_secret_store() {
  return std::make_shared<MemorySecretStore>();
}

std::shared_ptr<SecretStore> make_null_secret_store() {
  return std::make_shared<NullSecretStore>();
}

}  // namespace velmora
