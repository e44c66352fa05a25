#include "apps/desktop/state/extension_origins.hpp"

#include <algorithm>
#include <utility>

#include "core/runtime/log.hpp"

namespace velmora {

namespace {

constexpr const char* log_target = "velmora_downloader_lib::browser_server";

}  // namespace

const char* origin_verdict_text(OriginVerdict verdict) {
  switch (verdict) {
    case OriginVerdict::allowed:
      return "allowed";
    case OriginVerdict::denied:
      return "denied";
    case OriginVerdict::waiting:
      break;
  }
  return "waiting";
}

ExtensionOrigins::ExtensionOrigins(std::shared_ptr<Persistence> store) : store_(std::move(store)) {
  if (!store_) return;
  auto stored = list_extension_approvals(*store_);
  if (!stored) {
    log::get(log_target)
        ->error("Failed to read the extension approvals: {}", core_error_message(stored.error()));
    return;
  }
  for (auto& approval : stored.value()) {
    std::string origin = approval.origin;
    answered_.emplace(std::move(origin), std::move(approval));
  }
}

ExtensionOrigins::Judgement ExtensionOrigins::judge(const std::string& origin,
                                                    const std::string& browser) {
  const std::lock_guard lock(mutex_);
  if (const auto found = answered_.find(origin); found != answered_.end()) {
    return {found->second.allowed ? OriginVerdict::allowed : OriginVerdict::denied, false};
  }
  const bool known = std::any_of(waiting_.begin(), waiting_.end(),
                                 [&](const auto& entry) { return entry.first == origin; });
  if (known || waiting_.size() >= waiting_cap) return {OriginVerdict::waiting, false};
  waiting_.emplace_back(origin, browser);
  return {OriginVerdict::waiting, true};
}

CoreStatus ExtensionOrigins::decide(const std::string& origin, bool allowed) {
  const std::lock_guard lock(mutex_);
  const auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                                    [&](const auto& entry) { return entry.first == origin; });
  const auto answered = answered_.find(origin);
  if (waiting == waiting_.end() && answered == answered_.end()) {
    return fail(CoreError::invalid_operation("Unknown extension origin: " + origin));
  }
  ExtensionApproval approval{origin,
                             waiting != waiting_.end() ? waiting->second : answered->second.browser,
                             allowed, utc_now()};
  if (store_) {
    if (auto saved = save_extension_approval(*store_, approval); !saved) return saved;
  }
  if (waiting != waiting_.end()) waiting_.erase(waiting);
  answered_[origin] = std::move(approval);
  log::get(log_target)
      ->info("The extension {} ({}) is {}", origin, answered_[origin].browser,
             allowed ? "allowed" : "denied");
  return Unit{};
}

std::vector<ExtensionOriginEntry> ExtensionOrigins::list() const {
  const std::lock_guard lock(mutex_);
  std::vector<ExtensionOriginEntry> entries;
  for (const auto& [origin, browser] : waiting_) {
    entries.push_back({origin, browser, OriginVerdict::waiting});
  }
  for (const auto& [origin, approval] : answered_) {
    entries.push_back({origin, approval.browser,
                       approval.allowed ? OriginVerdict::allowed : OriginVerdict::denied});
  }
  return entries;
}

}  // namespace velmora
