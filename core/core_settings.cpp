// The engine object's settings: a copy out, and a replacement that reaches
// the store, the manager's scratch-storage copy, the global speed limit,
// the cap on downloads at once and the HTTP client.

#include <utility>

#include "core/core.hpp"
#include "core/runtime/log.hpp"
#include "types/download_folder.hpp"

namespace velmora {

Settings Core::current_settings() const {
  return settings->get();
}

CoreStatus Core::apply_settings(Settings next) const {
  const auto log = log::logger(core_log_target);
  log->debug("Updating settings: default_segments={}", next.default_segments);
  // Folders are checked before anything is stored: a relative one would
  // put files wherever the program happened to start.
  auto folder = absolute_folder(next.default_download_path);
  if (!folder) return fail(std::move(folder).error());
  next.default_download_path = std::move(folder).value();
  // "custom" without a folder would quietly be the application's own
  // scratch folder: the user chose a folder and named none.
  if (next.temp_storage.mode == "custom") {
    auto scratch = absolute_folder(next.temp_storage.custom_path.value_or(""));
    if (!scratch) return fail(std::move(scratch).error());
    next.temp_storage.custom_path = std::move(scratch).value();
  }
  if (auto saved = download_manager->pool()->save_settings(next); !saved) return saved;
  download_manager->set_manager_settings(next.temp_storage);
  // Both act on running and waiting downloads at once: the global bucket
  // is re-rated under them, and a higher cap starts waiting ones.
  download_manager->set_global_speed_limit(next.global_speed_limit);
  download_manager->slots().set_cap(next.max_concurrent_downloads);
  const ProxySettings proxy = next.proxy;
  settings->replace(std::move(next));
  // Later requests go through the new proxy choice; running transfers keep
  // the client they started with.
  if (auto rebuilt = download_manager->rebuild_client(proxy); !rebuilt) {
    log->warn("Keeping the current HTTP client: {}", core_error_message(rebuilt.error()));
  }
  return Unit{};
}

}  // namespace velmora
