/*
 * Stands in for the shell in tests: code under test calls the ShellPort overrides, and the test
 * reads copies of what was recorded or sets failures through the controls at the end. One mutex
 * guards all the state, so calls may come from several threads. Native events run the other way,
 * from emit_native to the handlers stored by listen_native.
 */
#pragma once

// A ShellPort without a display: records every emit and window request, and
// answers with scripted failures where a test sets them.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/state/app_state.hpp"
#include "apps/desktop/state/shell_port.hpp"

namespace velmora::testing {

class FakeShellPort : public ShellPort {
 public:
  struct Emitted {
    std::string event;
    nlohmann::json payload;
  };
  struct Request {
    std::string label;
    WindowRequest request;
  };

  ShellStatus emit_to_page(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    // A refused emit is not recorded, so emitted() holds successful ones only.
    if (emit_error_) return fail(*emit_error_);
    emitted_.push_back({std::string(event), payload});
    return Unit{};
  }

  void listen_native(std::string event, std::function<void(const std::string&)> handler) override {
    std::lock_guard lock(mutex_);
    listeners_.emplace(std::move(event), std::move(handler));
  }

  // Delivers a native event to its listeners, as the shell does.
  void emit_native(const std::string& event, const std::string& payload) {
    // Handlers are copied under the lock and called after it is released: one that calls back into
    // this port would otherwise lock the same non-recursive mutex twice.
    std::vector<std::function<void(const std::string&)>> handlers;
    {
      std::lock_guard lock(mutex_);
      auto [first, last] = listeners_.equal_range(event);
      for (auto it = first; it != last; ++it) handlers.push_back(it->second);
    }
    for (auto& handler : handlers) handler(payload);
  }

  std::vector<std::string> window_labels() const override {
    std::lock_guard lock(mutex_);
    return labels_;
  }

  ShellStatus window_request(std::string_view label, WindowRequest request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back({std::string(label), request});
    // Checked after recording, so unlike a refused emit a refused request still shows up in
    // requests().
    if (request_error_) return fail(*request_error_);
    return Unit{};
  }

  void manage(std::shared_ptr<const AppState> state) override {
    std::lock_guard lock(mutex_);
    // The first state registered stays; later calls are ignored.
    if (!state_) state_ = std::move(state);
  }
  std::shared_ptr<const AppState> app_state() const override {
    std::lock_guard lock(mutex_);
    return state_;
  }

  // ---- test controls ----
  void set_labels(std::vector<std::string> labels) {
    std::lock_guard lock(mutex_);
    labels_ = std::move(labels);
  }
  // Every emit fails with this text until nullopt is set.
  void fail_emits(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    emit_error_ = std::move(text);
  }
  void fail_window_requests(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    request_error_ = std::move(text);
  }
  // Returns a copy, which later emits do not change.
  std::vector<Emitted> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  // One window labelled "main" exists unless a test calls set_labels.
  std::vector<std::string> labels_{"main"};
  std::vector<Emitted> emitted_;
  std::vector<Request> requests_;
  std::multimap<std::string, std::function<void(const std::string&)>> listeners_;
  std::shared_ptr<const AppState> state_;
  std::optional<std::string> emit_error_;
  std::optional<std::string> request_error_;
};

}  // namespace velmora::testing
