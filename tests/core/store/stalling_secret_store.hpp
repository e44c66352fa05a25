#pragma once

// A keyring that can stop answering, as a hung keyring daemon does: while
// it stalls every call runs past the caller's time limit (lookups are
// unknown, stores fail) and the writes it was sent are not lost but carried
// out once it answers again, in the order they came, just as a daemon works
// through the messages queued on its bus while it hung.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/store/secret_store.hpp"

namespace velmora::testing_store {

class StallingSecretStore final : public SecretStore {
 public:
  bool available() override { return true; }

  SecretLookup lookup(const std::string& item) override {
    std::lock_guard lock(mutex_);
    if (stalled_) return SecretLookup::unknown();
    const auto found = entries_.find(item);
    return found == entries_.end() ? SecretLookup::absent() : SecretLookup::found(found->second);
  }

  bool store(const std::string& item, const std::string& secret) override {
    std::lock_guard lock(mutex_);
    if (stalled_) {
      late_.push_back([this, item, secret] { entries_[item] = secret; });
      return false;
    }
    entries_[item] = secret;
    return true;
  }

  void remove(const std::string& item) override {
    std::lock_guard lock(mutex_);
    if (stalled_) {
      late_.push_back([this, item] { entries_.erase(item); });
      return;
    }
    entries_.erase(item);
  }

  void stall() {
    std::lock_guard lock(mutex_);
    stalled_ = true;
  }

  // Answers again, after carrying out what it was sent meanwhile.
  void answer_again() {
    std::lock_guard lock(mutex_);
    for (const auto& write : late_) write();
    late_.clear();
    stalled_ = false;
  }

 private:
  std::mutex mutex_;
  bool stalled_ = false;
  std::map<std::string, std::string> entries_;
  std::vector<std::function<void()>> late_;
};

}  // namespace velmora::testing_store
