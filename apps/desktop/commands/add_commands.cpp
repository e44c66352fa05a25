// Adding downloads: one address from the new-download dialog, or a batch.
// The engine add stores the record without starting it; the probed values
// are laid over it; only then is the download started. A batch is one step
// of the engine (Core::add_downloads).

#include <spdlog/spdlog.h>

#include "apps/desktop/commands/command_handlers.hpp"
#include "apps/desktop/commands/hand_over_commands.hpp"
#include "core/media/media_protocol.hpp"
#include "core/media/media_start.hpp"
#include "core/runtime/log.hpp"
#include "types/command_args.hpp"
#include "types/download_folder.hpp"
#include "types/header_value.hpp"
#include "types/url.hpp"

namespace velmora::commands {

namespace {

// "None", "Some(true)", "Some(false)"
std::string optional_flag_text(const std::optional<bool>& flag) {
  if (!flag) return "None";
  return *flag ? "Some(true)" : "Some(false)";
}

// An entry of a batch: an object, or the pair [address, probed values].
JsonResult<BatchDownloadRequest> read_batch_entry(const nlohmann::json& value) {
  if (!value.is_array()) return read_batch_download_request(value);
  if (value.size() != 2) {
    return fail(JsonError{fmt::format(
        "invalid length {}, expected struct BatchDownloadRequest with 2 elements", value.size())});
  }
  auto url = read_string(value[0]);
  if (!url) return fail(std::move(url).error());
  auto probed = read_optional_probed_info(value[1]);
  if (!probed) return fail(std::move(probed).error());
  return BatchDownloadRequest{std::move(url).value(), std::move(probed).value(), std::nullopt,
                              std::nullopt};
}

Result<std::optional<Uuid>, std::string> parse_optional_id(const std::optional<std::string>& text) {
  if (!text) return std::optional<Uuid>{};
  VELMORA_TRY(id, parse_id(*text));
  return std::optional<Uuid>{id};
}

Result<std::pair<Uuid, std::optional<Uuid>>, std::string> parse_add_ids(
    const std::string& queue_text, const std::optional<std::string>& category_text) {
  VELMORA_TRY(queue_id, parse_id(queue_text));
  VELMORA_TRY(category_id, parse_optional_id(category_text));
  return std::pair{queue_id, category_id};
}

// The add without a start, with the probed values laid over the record
// before it is stored and announced (the name the dialog shows is the one
// every receiver sees); the error is the failure's text. `record` is filled
// once the add has succeeded.
struct AddOutcome {
  std::optional<Download> record;
  std::optional<std::string> error;
};

AddOutcome add_one(const Core& core, std::string url, const std::string& destination,
                   const Uuid& queue_id, const std::optional<Uuid>& category_id,
                   std::optional<std::string> cookies, const std::optional<ProbedInfo>& probed,
                   std::optional<std::string> referrer = std::nullopt) {
  auto added = core.add_download(std::move(url), destination, queue_id, category_id,
                                 std::move(cookies), false, std::move(referrer), probed);
  if (!added) return {std::nullopt, core_error_message(added.error())};
  return {std::move(added).value(), std::nullopt};
}

}  // namespace

CommandResult add_download(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(url, args.required("url", read_string));
  VELMORA_TRY(destination, args.required("destination", read_string));
  VELMORA_TRY(queue_text, args.required("queue_id", read_string));
  VELMORA_TRY(category_text, args.optional("category_id", read_string));
  VELMORA_TRY(probed, args.optional("probed_info", read_probed_info));
  VELMORA_TRY(start_later, args.optional("start_later", read_bool));
  VELMORA_TRY(cookies, args.optional("cookies", read_string));
  VELMORA_TRY(referrer, args.optional("referrer", read_string));
  if (auto fault = handover_header_fault(referrer, cookies)) return fail(std::move(*fault));
  if (auto fault = header_value_fault("url", url)) return fail(std::move(*fault));

  log::logger(commands_log_target)
      ->info("[add_download] URL={} start_later={}", redact_url_password(url),
             optional_flag_text(start_later));
  const bool start = !start_later.value_or(false);
  VELMORA_TRY(hand_over, begin_hand_over_take(*state, call));

  if (const auto protocol = detect_media_protocol(url)) {
    VELMORA_TRY(core, lock_core(*state));
    MediaStartRequest request;
    // The dialog's folder, queue and category, as for any other address;
    // an unreadable queue or category text leaves the default queue and no
    // category, as this road always did.
    if (!destination.empty()) request.destination = destination;
    if (auto queue_id = parse_id(queue_text)) request.queue_id = *queue_id;
    if (category_text) {
      if (auto category_id = parse_id(*category_text)) request.category_id = *category_id;
    }
    if (const auto queue = core->queue_manager->get_queue(request.queue_id)) {
      request.speed_limit = queue->speed_limit;
    }
    request.master_url = url;
    request.protocol = *protocol;
    // The name the page's dialog showed for the address.
    if (probed) request.filename = probed->filename;
    request.filename_shown = true;
    // No referrer on this road: a browser hands streams over through
    // start_media_download, which takes its own.
    request.cookies = std::move(cookies);
    request.start_now = start;
    auto started = velmora::start_media_download(core->media_engine(), std::move(request));
    hand_over.end(started.ok());
    if (!started) return fail(core_error_message(started.error()));
    return download_answer(started.value());
  }

  // Any way out before the record is stored gives the download back.
  VELMORA_TRY(ids, parse_add_ids(queue_text, category_text));
  VELMORA_TRY(core, lock_core(*state));
  const auto [queue_id, category_id] = ids;
  AddOutcome outcome = add_one(*core, url, destination, queue_id, category_id, std::move(cookies),
                               probed, std::move(referrer));
  hand_over.end(outcome.record.has_value());
  if (!outcome.record) return fail(std::move(*outcome.error));
  // After the probed values are stored, so the transfer starts under them.
  if (start) core->auto_start_download(outcome.record->id);
  if (outcome.error) return fail(std::move(*outcome.error));
  return download_answer(*outcome.record);
}

CommandResult add_downloads_batch(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(entries, args.required("downloads", [](const nlohmann::json& value) {
    return read_array(value, read_batch_entry);
  }));
  VELMORA_TRY(destination, args.required("destination", read_string));
  VELMORA_TRY(queue_text, args.required("queue_id", read_string));
  VELMORA_TRY(category_text, args.optional("category_id", read_string));
  VELMORA_TRY(start_immediately, args.optional("start_immediately", read_bool));
  const bool start = start_immediately.value_or(false);

  VELMORA_TRY(queue_id, parse_id(queue_text));
  VELMORA_TRY(category_id, parse_optional_id(category_text));
  // The whole batch is refused, not each of its links in the log alone.
  if (auto folder = given_folder(destination); !folder) return fail(error_text(folder.error()));
  // Checked like a single add's, before any link of the batch is added.
  for (const BatchDownloadRequest& entry : entries) {
    if (auto fault = handover_header_fault(entry.referrer, entry.cookies)) {
      return fail(std::move(*fault));
    }
    if (auto fault = header_value_fault("url", entry.url)) return fail(std::move(*fault));
  }
  VELMORA_TRY(core, lock_core(*state));
  // A folder that cannot work (a file, a dangling link, no permission)
  // refuses the batch as a relative one does.
  if (auto folder = core->add_folder(destination); !folder) {
    return fail(error_text(folder.error()));
  }

  std::vector<std::string> addresses;
  addresses.reserve(entries.size());
  for (const BatchDownloadRequest& entry : entries) addresses.push_back(entry.url);
  // One step for the whole batch: its rows in one transaction, its starts
  // on one task (see Core::add_downloads).
  std::vector<CoreResult<Download>> added =
      core->add_downloads(std::move(entries), destination, queue_id, category_id, start);
  nlohmann::json answer = nlohmann::json::array();
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (!added[i]) {
      log::logger(commands_log_target)
          ->warn("Failed to add download {}: {}", redact_url_password(addresses[i]),
                 core_error_message(added[i].error()));
      continue;
    }
    VELMORA_TRY(value, download_answer(added[i].value()));
    answer.push_back(std::move(value));
  }
  return answer;
}

}  // namespace velmora::commands
