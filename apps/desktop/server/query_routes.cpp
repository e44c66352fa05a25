#include "apps/desktop/server/query_routes.hpp"

#include <nlohmann/json.hpp>

#include "apps/desktop/server/public_download.hpp"
#include "core/runtime/log.hpp"
#include "types/json_reader.hpp"
#include "types/queue.hpp"

namespace velmora {

namespace {

// The answer stays an empty success as extensions expect; the failure
// still reaches the log, where it can be found.
std::vector<Download> read_all_downloads(const Core& core, std::string_view route) {
  auto downloads = core.download_manager->pool()->get_all_downloads();
  if (downloads.ok()) return std::move(downloads).value();
  log::get(browser_server_log_target)
      ->warn("{} answers without downloads: {}", route, core_error_message(downloads.error()));
  return {};
}

}  // namespace

ServerAnswer handle_ping() {
  return text_answer(200, "pong");
}

void handle_status(const ServerEnv& env, Respond respond) {
  auto state = env.state;
  run_locked(env, LockSide::read, [state, respond](FifoRwLock::Guard guard) {
    const auto downloads = read_all_downloads(state->core, "/api/status");
    const std::size_t queues = state->core.queue_manager->get_queues().size();
    guard.release();
    std::size_t active = 0;
    for (const auto& download : downloads) {
      active += download.status == DownloadStatus::Pending ||
                download.status == DownloadStatus::Downloading;
    }
    nlohmann::ordered_json out;
    out["connected"] = true;
    out["version"] = browser_api_version;
    out["active_downloads"] = active;
    out["queues"] = queues;
    out["api"] = 1;
    out["features"] = {"show-dialog",      "show-dialog-batch", "downloads",
                       "download-control", "media-download",    "websocket"};
    respond(json_answer(json_text(out)));
  });
}

void handle_list_queues(const ServerEnv& env, Respond respond) {
  auto state = env.state;
  run_locked(env, LockSide::read, [state, respond](FifoRwLock::Guard guard) {
    const auto queues = state->core.queue_manager->get_queues();
    guard.release();
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& queue : queues) out.push_back(serialize_queue(queue));
    respond(json_answer(json_text(out)));
  });
}

void handle_list_downloads(const ServerEnv& env, Respond respond) {
  auto state = env.state;
  run_locked(env, LockSide::read, [state, respond](FifoRwLock::Guard guard) {
    const auto downloads = read_all_downloads(state->core, "/api/downloads");
    guard.release();
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& download : downloads) {
      auto record = download_to_ordered_json(public_download(download));
      if (record.ok()) {
        out.push_back(std::move(record).value());
      } else {
        log::get(browser_server_log_target)
            ->warn("/api/downloads leaves out {}: {}", uuid_text(download.id),
                   record.error().message);
      }
    }
    respond(json_answer(json_text(out)));
  });
}

}  // namespace velmora
