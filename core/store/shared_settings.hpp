#pragma once

// The user's settings as the running engine holds them: one record behind a
// read-write lock, copied out whole and replaced whole.

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "types/settings.hpp"

namespace velmora {

class SharedSettings {
 public:
  explicit SharedSettings(Settings settings) : settings_(std::move(settings)) {}
  SharedSettings(const SharedSettings&) = delete;
  SharedSettings& operator=(const SharedSettings&) = delete;

  Settings get() const {
    std::shared_lock lock(mutex_);
    return settings_;
  }

  void replace(Settings settings) {
    std::unique_lock lock(mutex_);
    settings_ = std::move(settings);
  }

 private:
  mutable std::shared_mutex mutex_;
  Settings settings_;
};

}  // namespace velmora
