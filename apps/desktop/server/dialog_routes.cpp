/*
 * Turns the extension's requests for one link, a batch of links or detected media into events that
 * make the page open a download dialog. Each handler checks the request's texts first and refuses
 * a faulty one without taking the lock. Under the read side it then builds a JSON payload, emits
 * it, brings the window forward and answers; a failed emit becomes a failure answer. A single link
 * may carry a hand-over id, which is entered in the shared book before the event goes out, so a
 * late, surplus or repeated one opens no dialog.
 */
#include "apps/desktop/server/dialog_routes.hpp"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/server/api_response.hpp"
#include "apps/desktop/server/http_exchange.hpp"
#include "core/media/unicode_text.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/filename.hpp"
#include "types/ascii_text.hpp"
#include "types/header_value.hpp"
#include "types/json_reader.hpp"
#include "types/name_characters.hpp"
#include "types/utf8.hpp"

namespace velmora {

namespace {

// A missing text becomes an explicit null, so its key stays in the payload.
nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// A name that only says "playlist" is no name for the saved file.
bool is_usable_candidate(const std::string& name) {
  // Case does not count: "Master.M3U8" fails by its ending and "Index" as a whole word, while
  // "index.mp4" passes because the three bare words must match in full.
  const std::string lower = ascii_lower(name);
  return !(lower.ends_with(".m3u8") || lower.ends_with(".mpd") || lower == "index" ||
           lower == "playlist" || lower == "master");
}

// A batch of one opens the single dialog, with what that link needs.
nlohmann::json single_link_payload(const ShowBatchDialogRequest& request) {
  // front() needs at least one link; the batch handler has already answered an empty list before
  // it calls this.
  return {{"cookies", text_or_null(request.cookies_of(0))},
          {"referrer", text_or_null(request.referrer)},
          {"url", request.urls.front()}};
}

// Each link's Cookie and the page's Referer go with the links: sites that
// need them refuse every link of the batch without them.
nlohmann::json batch_payload(const ShowBatchDialogRequest& request) {
  nlohmann::json cookies = nlohmann::json::array();
  // Goes by link index so that cookies[i] belongs to urls[i]; a link without cookies keeps its
  // place with a null.
  for (std::size_t i = 0; i < request.urls.size(); ++i) {
    cookies.push_back(text_or_null(request.cookies_of(i)));
  }
  return {{"cookies", std::move(cookies)},
          {"referrer", text_or_null(request.referrer)},
          {"urls", request.urls}};
}

// The first of `faults` (each member's own, in the order given).
std::optional<std::string> first_fault(std::initializer_list<std::optional<std::string>> faults) {
  // Every check in the list has already run when this loop starts; the order only decides which
  // fault is reported.
  for (const auto& fault : faults) {
    if (fault) return fault;
  }
  return std::nullopt;
}

// The referrer and cookies, which go out as headers, then the address and
// the name the dialog is given: none may hold a control character, nor
// the name a character that disguises it.
std::optional<std::string> dialog_text_fault(const ShowDialogRequest& request) {
  return first_fault({handover_header_fault(request.referrer, request.cookies),
                      header_value_fault("url", request.url),
                      file_name_fault("filename", request.filename)});
}

// The page's referrer, then each link's cookies, checked like a single
// link's: every link goes out with them. Then the links themselves.
std::optional<std::string> batch_text_fault(const ShowBatchDialogRequest& request) {
  if (auto fault = handover_header_fault(request.referrer, std::nullopt)) return fault;
  for (const auto& cookies : request.cookies) {
    // The referrer is left out here because it was checked once above for the whole batch.
    if (auto fault = handover_header_fault(std::nullopt, cookies)) return fault;
  }
  for (const auto& url : request.urls) {
    if (auto fault = header_value_fault("urls", url)) return fault;
  }
  return std::nullopt;
}

// Every address the dialog may be given (the master, or a variant's), the
// names and the page's title, which can become the file's name. A title
// may hold the marks of right-to-left text: it is cleaned, not refused.
std::optional<std::string> media_text_fault(const MediaDownloadRequest& request) {
  const DetectedMedia& media = request.media;
  if (auto fault = first_fault({handover_header_fault(media.referrer, media.cookies),
                                header_value_fault("master_url", media.master_url)})) {
    return fault;
  }
  for (const auto& variant : media.variants) {
    if (auto fault = header_value_fault("url", variant.url)) return fault;
  }
  return first_fault({file_name_fault("output_filename", request.output_filename),
                      file_name_fault("filename", media.filename),
                      text_value_fault("page_title", media.page_title)});
}

void log_emit_failure(std::string_view event, const std::string& error) {
  log::get(browser_server_log_target)->error("Failed to emit {}: {}", event, error);
}

}  // namespace

std::string title_to_filename(std::string_view title) {
  const std::string_view trimmed = trim_unicode_white_space(title);
  // The size is in bytes, not characters: a title of 70 three-byte characters takes 210 bytes and
  // becomes "video", as does one that holds nothing but white space.
  if (trimmed.empty() || trimmed.size() > 200) return "video";
  std::string name;
  name.reserve(trimmed.size());
  // Walks whole characters, so a forbidden one of several bytes becomes a single underscore. Bytes
  // that are not valid UTF-8 are copied as they stand. The loop ends only because each step has a
  // length of at least one.
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const Utf8Char c = utf8_char_at(trimmed, pos);
    if (c.valid && is_forbidden_filename_char(c.code)) {
      name += '_';
    } else {
      name += trimmed.substr(pos, c.length);
    }
    pos += c.length;
  }
  return name;
}

// A variant's own address is used only for the direct protocol and an index within the list: with
// three variants, index 2 picks the last and index 3 falls back to the master. For other protocols
// the master is returned and the index travels beside it in the payload.
std::string choose_media_url(const MediaDownloadRequest& request) {
  const auto& media = request.media;
  if (media.protocol == MediaProtocol::direct && request.variant_index &&
      *request.variant_index < media.variants.size()) {
    return media.variants[*request.variant_index].url;
  }
  return media.master_url;
}

std::optional<std::string> choose_media_filename(const MediaDownloadRequest& request) {
  // A given output name replaces the media's own even when it turns out unusable, and the page
  // title comes next: output name "master", media name "clip.mp4" and title "Talk" give "Talk".
  // Without a title the result is empty and the payload carries null.
  const auto& candidate =
      request.output_filename ? request.output_filename : request.media.filename;
  if (candidate && is_usable_candidate(*candidate)) return candidate;
  if (request.media.page_title) return title_to_filename(*request.media.page_title);
  return std::nullopt;
}

void bring_main_window_forward(ShellPort& shell) {
  const auto labels = shell.window_labels();
  if (std::find(labels.begin(), labels.end(), "main") == labels.end()) return;
  // The results are dropped, so a request the window system refuses neither stops the next one nor
  // fails the route.
  for (auto request :
       {WindowRequest::show, WindowRequest::unminimize, WindowRequest::request_user_attention}) {
    (void)shell.window_request("main", request);
  }
}

void bring_dialog_forward(ShellPort& shell) {
  bring_main_window_forward(shell);
  // Asks for the labels again, as the call above does not tell whether it found the window. Focus
  // comes last, once the window has been asked to show and unminimize.
  const auto labels = shell.window_labels();
  if (std::find(labels.begin(), labels.end(), "main") == labels.end()) return;
  (void)shell.window_request("main", WindowRequest::set_focus);
}

namespace {

ServerAnswer hand_over_answer(const ApiResponse& response, const std::string& id) {
  // The ordered type keeps the keys as written here; plain nlohmann::json would sort them.
  nlohmann::ordered_json out;
  out["success"] = response.success;
  out["error"] = response.error ? nlohmann::ordered_json(*response.error) : nullptr;
  out["handover_id"] = id;
  return json_answer(json_text(out));
}

// Registers a browser's hand-over; a failure when the dialog must not open.
std::optional<std::string> open_hand_over(HandOverBook& book, const ShowDialogRequest& request) {
  // The caller must have made sure that handover_id is set, since it is dereferenced here. The
  // three results below each refuse the dialog with a text for the browser; otherwise the empty
  // return lets it open.
  const auto opening = book.open(*request.handover_id, request.answer_by, request.hold_until);
  if (opening == HandOverBook::Opening::too_late) {
    log::get(browser_server_log_target)
        ->warn("Hand-over {} came after its browser stopped waiting; no dialog opened",
               *request.handover_id);
    return "The browser stopped waiting for this hand-over";
  }
  if (opening == HandOverBook::Opening::crowded) {
    log::get(browser_server_log_target)
        ->warn("Hand-over {} came while {} others wait; no dialog opened", *request.handover_id,
               HandOverBook::remembered);
    return "Too many hand-overs are waiting: the download stays in the browser";
  }
  if (opening == HandOverBook::Opening::known) {
    // A repeated id opens no second dialog but learns how the first one stands; if the book has no
    // outcome to give, the text says it is waiting.
    const auto outcome = book.outcome(*request.handover_id).value_or(HandOverOutcome::waiting);
    return fmt::format("Hand-over already known: {}", hand_over_outcome_text(outcome));
  }
  return std::nullopt;
}

}  // namespace

void handle_show_dialog(const ServerEnv& env, ShowDialogRequest request, Respond respond) {
  if (auto fault = dialog_text_fault(request)) {
    return respond(write_api_response(ApiResponse::failure(std::move(*fault))));
  }
  auto state = env.state;
  // The unnamed guard lives until the lambda returns, so the read side is held through the emit,
  // the window requests and the answer.
  run_locked(
      env, LockSide::read, [state, request = std::move(request), respond](FifoRwLock::Guard) {
        const bool held = request.handover_id.has_value();
        // Capturing by reference is fine because the lambda is called only before this handler
        // returns. Past the text check, a request with a hand-over id gets that id back with
        // success and failure alike.
        auto answer = [&](const ApiResponse& response) {
          respond(held ? hand_over_answer(response, *request.handover_id)
                       : write_api_response(response));
        };
        if (held) {
          // Registered before the event goes out: the page settles hand-overs in this same book
          // and must find the id there.
          if (auto refusal = open_hand_over(*state->hand_overs, request)) {
            return answer(ApiResponse::failure(*refusal));
          }
        }
        // Only when the address is recognised as media does media_master_url repeat it; for an
        // ordinary link both media keys are null.
        const auto detected = detect_media_protocol(request.url);
        const std::optional<std::string> protocol =
            detected ? std::optional<std::string>(media_protocol_text(*detected)) : std::nullopt;
        nlohmann::json payload = {
            {"cookies", text_or_null(request.cookies)},
            {"filename", text_or_null(request.filename)},
            {"media_master_url", protocol ? nlohmann::json(request.url) : nullptr},
            {"media_protocol", text_or_null(protocol)},
            {"referrer", text_or_null(request.referrer)},
            {"url", request.url},
        };
        // Unlike the keys above, these are absent rather than null when they do not apply.
        if (held) {
          payload["handover_id"] = *request.handover_id;
          // The page gives the download back at the hold's end even when no
          // withdrawal comes (a browser closed meanwhile).
          if (request.hold_until) payload["hold_until"] = *request.hold_until;
        }
        auto emitted = state->shell->emit_to_page("show-new-download-dialog", payload);
        if (!emitted) {
          log_emit_failure("show-new-download-dialog", emitted.error());
          // The page never received this id and so cannot settle it; it is closed here, matching
          // the failure the browser is told.
          if (held) state->hand_overs->settle(*request.handover_id, HandOverOutcome::given_back);
          return answer(ApiResponse::failure("Failed to open dialog: " + emitted.error()));
        }
        bring_dialog_forward(*state->shell);
        answer(ApiResponse::ok());
      });
}

void handle_show_batch_dialog(const ServerEnv& env, ShowBatchDialogRequest request,
                              Respond respond) {
  if (auto fault = batch_text_fault(request)) {
    return respond(write_api_response(ApiResponse::failure(std::move(*fault))));
  }
  auto state = env.state;
  run_locked(
      env, LockSide::read, [state, request = std::move(request), respond](FifoRwLock::Guard) {
        if (request.urls.empty()) {
          respond(write_api_response(ApiResponse::failure("No URLs provided")));
          return;
        }
        const bool single = request.urls.size() == 1;
        const char* event = single ? "show-new-download-dialog" : "show-batch-download-dialog";
        nlohmann::json payload = single ? single_link_payload(request) : batch_payload(request);
        auto emitted = state->shell->emit_to_page(event, payload);
        // A batch has no hand-over to settle, so a failed emit is only logged and answered.
        if (!emitted) {
          log_emit_failure(event, emitted.error());
          respond(write_api_response(
              ApiResponse::failure("Failed to open dialog: " + emitted.error())));
          return;
        }
        bring_dialog_forward(*state->shell);
        respond(write_api_response(ApiResponse::ok()));
      });
}

void handle_media_download(const ServerEnv& env, MediaDownloadRequest request, Respond respond) {
  if (auto fault = media_text_fault(request)) {
    // This route has its own answer form, and a refused request uses it too, so the extension
    // reads one shape throughout.
    return respond(write_media_download_response({false, std::nullopt, std::move(*fault)}));
  }
  auto state = env.state;
  run_locked(env, LockSide::read,
             [state, request = std::move(request), respond](FifoRwLock::Guard) {
               const auto& media = request.media;
               // The address to fetch and the master can differ only when a direct variant was
               // chosen; otherwise both are the master, and variant_index tells the page which
               // variant was asked for, or null for none.
               nlohmann::json payload = {
                   {"cookies", text_or_null(media.cookies)},
                   {"filename", text_or_null(choose_media_filename(request))},
                   {"media_master_url", media.master_url},
                   {"media_page_title", text_or_null(media.page_title)},
                   {"media_protocol", media_protocol_text(media.protocol)},
                   {"referrer", text_or_null(media.referrer)},
                   {"url", choose_media_url(request)},
                   {"variant_index", request.variant_index ? nlohmann::json(*request.variant_index)
                                                           : nlohmann::json(nullptr)},
               };
               // Shares the single link's event, so that payload's six basic keys are here too,
               // with the page title and variant index added.
               auto emitted = state->shell->emit_to_page("show-new-download-dialog", payload);
               if (!emitted) {
                 respond(write_media_download_response(
                     {false, std::nullopt, "Failed to open download dialog: " + emitted.error()}));
                 return;
               }
               // Reached only after the emit succeeded, so a failure does not pull the window to
               // the front with no dialog to show.
               bring_dialog_forward(*state->shell);
               respond(write_media_download_response({true, std::nullopt, std::nullopt}));
             });
}

}  // namespace velmora
