// Probing addresses for the new-download dialog, the names its files will be
// saved under, and starting a streaming download the user confirmed.

#include "apps/desktop/commands/command_handlers.hpp"
#include "apps/desktop/commands/hand_over_commands.hpp"
#include "core/address_name.hpp"
#include "core/media/media_protocol.hpp"
#include "core/media/media_start.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/probe.hpp"
#include "types/header_value.hpp"
#include "types/url.hpp"

namespace velmora::commands {

namespace {

ProbeResult failed_probe(std::string url, std::string error) {
  ProbeResult result;
  result.url = std::move(url);
  result.filename = "unknown";
  result.error = std::move(error);
  return result;
}

template <typename T>
std::string debug_optional(const std::optional<T>& value) {
  if (!value) return "None";
  return fmt::format("Some({})", *value);
}

JsonResult<FileNameQuestion> read_file_name_question(const nlohmann::json& value) {
  ObjectReader in(value, "FileNameQuestion");
  FileNameQuestion question;
  question.names = in.required(
      "names", [](const nlohmann::json& names) { return read_array(names, read_string); });
  question.url = in.optional("url", read_string).value_or("");
  question.alone = in.optional("alone", read_bool).value_or(false);
  return in.finish(std::move(question));
}

Result<std::optional<Uuid>, std::string> optional_id(const std::optional<std::string>& text) {
  if (!text) return std::optional<Uuid>{};
  VELMORA_TRY(id, parse_id(*text));
  return std::optional<Uuid>{id};
}

}  // namespace

CommandResult probe_links(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(urls, args.required("urls", [](const nlohmann::json& value) {
    return read_array(value, read_string);
  }));
  // The page a browser handed the addresses over from, and the Cookie the
  // browser would send them: a site that needs its cookie answers a probe
  // without it 403, which reads as "Login required".
  VELMORA_TRY(referrer, args.optional("referrer", read_string));
  VELMORA_TRY(cookies, args.optional("cookies", read_string));
  if (auto fault = handover_header_fault(referrer, cookies)) return fail(std::move(*fault));
  for (const std::string& url : urls) {
    if (auto fault = header_value_fault("urls", url)) return fail(std::move(*fault));
  }
  VELMORA_TRY(core, lock_core(*state));

  nlohmann::json answer = nlohmann::json::array();
  // One after the other: each probe can take up to the client's time-out,
  // and the page sends one address per call.
  for (std::string& text : urls) {
    ProbeResult result;
    if (const auto parsed = Url::parse(text)) {
      auto probed = probe_url(core->download_manager->client(), *parsed, referrer, cookies);
      result = probed ? std::move(probed).value()
                      : failed_probe(std::move(text), core_error_message(probed.error()));
    } else {
      result = failed_probe(std::move(text), "Invalid URL");
    }
    answer.push_back(nlohmann::json(probe_result_to_json(result)));
  }
  return answer;
}

CommandResult saved_file_names(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(files, args.required("files", [](const nlohmann::json& value) {
    return read_array(value, read_file_name_question);
  }));
  VELMORA_TRY(destination, args.required("destination", read_string));
  VELMORA_TRY(core, lock_core(*state));
  auto saved = saved_names(*core, files, destination);
  if (!saved) return fail(core_error_message(saved.error()));
  nlohmann::json answer = nlohmann::json::array();
  for (SavedName& name : saved.value()) {
    answer.push_back({{"name", std::move(name.name)}, {"saved_as", std::move(name.saved_as)}});
  }
  return answer;
}

CommandResult start_media_download(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(master_url, args.required("master_url", read_string));
  VELMORA_TRY(protocol_text, args.required("protocol", read_string));
  VELMORA_TRY(variant_index, args.optional("variant_index", read_u64));
  VELMORA_TRY(filename, args.optional("filename", read_string));
  VELMORA_TRY(page_title, args.optional("page_title", read_string));
  VELMORA_TRY(cookies, args.optional("cookies", read_string));
  VELMORA_TRY(referrer, args.optional("referrer", read_string));
  VELMORA_TRY(start_later, args.optional("start_later", read_bool));
  // The dialog's folder, queue and category; without them the stream goes
  // where a stream from any other road goes.
  VELMORA_TRY(destination, args.optional("destination", read_string));
  VELMORA_TRY(queue_text, args.optional("queue_id", read_string));
  VELMORA_TRY(category_text, args.optional("category_id", read_string));
  if (auto fault = handover_header_fault(referrer, cookies)) return fail(std::move(*fault));
  // The address, and the names the saved file is named from.
  for (const auto& fault :
       {header_value_fault("master_url", master_url), text_value_fault("filename", filename),
        text_value_fault("page_title", page_title)}) {
    if (fault) return fail(*fault);
  }
  VELMORA_TRY(queue_id, optional_id(queue_text));
  VELMORA_TRY(category_id, optional_id(category_text));

  log::logger(commands_log_target)
      ->info("[start_media_download] protocol={} variant={} start_later={}", protocol_text,
             debug_optional(variant_index), debug_optional(start_later));

  MediaStartRequest request;
  if (protocol_text == "hls") {
    request.protocol = MediaProtocol::hls;
  } else if (protocol_text == "dash") {
    request.protocol = MediaProtocol::dash;
  } else {
    return fail(fmt::format("Unsupported media protocol: {}", protocol_text));
  }
  // The address tells the kind of stream where it can; the page's word
  // counts only for an address that names neither.
  if (const auto detected = detect_media_protocol(master_url)) request.protocol = *detected;
  VELMORA_TRY(hand_over, begin_hand_over_take(*state, call));
  VELMORA_TRY(core, lock_core(*state));
  request.master_url = std::move(master_url);
  if (variant_index) request.variant_index = static_cast<std::size_t>(*variant_index);
  // The page sends the name its dialog showed: the file is saved under it.
  request.filename = std::move(filename);
  request.filename_shown = true;
  request.page_title = std::move(page_title);
  request.cookies = std::move(cookies);
  request.referrer = std::move(referrer);
  request.start_now = !start_later.value_or(false);
  if (destination && !destination->empty()) request.destination = std::move(*destination);
  if (queue_id) request.queue_id = *queue_id;
  request.category_id = category_id;
  // The queue's limit, as its other downloads run under it.
  if (const auto queue = core->queue_manager->get_queue(request.queue_id)) {
    request.speed_limit = queue->speed_limit;
  }
  auto started = velmora::start_media_download(core->media_engine(), std::move(request));
  hand_over.end(started.ok());
  if (!started) return fail(core_error_message(started.error()));
  return download_answer(started.value());
}

}  // namespace velmora::commands
