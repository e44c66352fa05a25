#include "apps/desktop/server/request_dispatch.hpp"

#include "apps/desktop/server/browser_api_records.hpp"
#include "apps/desktop/server/control_routes.hpp"
#include "apps/desktop/server/dialog_routes.hpp"
#include "apps/desktop/server/hand_over_routes.hpp"
#include "apps/desktop/server/query_routes.hpp"
#include "apps/desktop/server/request_guards.hpp"
#include "apps/desktop/server/route_table.hpp"
#include "apps/desktop/server/ws_handshake.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

namespace {

// A Firefox install that has just begun to wait, and that the user was not
// asked about lately: the page shows the notice, and the window comes
// forward as it does for a hand-over (off the network thread: a window
// request waits for the GTK thread).
void ask_user_about(const ServerEnv& env, const ExtensionOriginEntry& entry) {
  auto state = env.state;
  auto emitted = state->shell->emit_to_page("extension-approval-requested",
                                            {{"browser", entry.browser}, {"origin", entry.origin}});
  if (!emitted) {
    log::get(browser_server_log_target)
        ->error("Failed to emit extension-approval-requested: {}", emitted.error());
    return;
  }
  env.run_blocking([state] { bring_main_window_forward(*state->shell); });
}

ServerAnswer body_refusal(const JsonBodyError& error) {
  if (error.fault == JsonFault::syntax) {
    return text_answer(400, "Failed to parse the request body as JSON: " + error.text());
  }
  return text_answer(422,
                     "Failed to deserialize the JSON body into the target type: " + error.text());
}

// Reads the route's record and hands it to its handler, or refuses.
template <typename Record, typename Handler>
void with_record(const ServerEnv& env, Result<Record, JsonBodyError> record, Handler handler,
                 const Respond& respond) {
  if (!record) return respond(body_refusal(record.error()));
  handler(env, std::move(record).value(), respond);
}

// The content type is checked with the headers (answer_from_headers), a
// body that could not be read before any route.
void run_json_route(const ServerEnv& env, RouteId id, const ServerRequest& request,
                    const Respond& respond) {
  if (request.body_state == BodyState::too_large) {
    return respond(text_answer(413, "Failed to buffer the request body: length limit exceeded"));
  }
  switch (id) {
    case RouteId::show_dialog:
      return with_record(env, read_show_dialog_request(request.body), handle_show_dialog, respond);
    case RouteId::show_batch_dialog:
      return with_record(env, read_show_batch_dialog_request(request.body),
                         handle_show_batch_dialog, respond);
    default:
      return with_record(env, read_media_download_request(request.body), handle_media_download,
                         respond);
  }
}

void run_control_route(const ServerEnv& env, RouteId id, const std::string& raw_id,
                       const Respond& respond) {
  const auto decoded = decode_path_parameter(raw_id);
  if (!decoded) return respond(text_answer(400, "Invalid URL: Invalid UTF-8 in `id`"));
  const ControlAction action = id == RouteId::pause_download    ? ControlAction::pause
                               : id == RouteId::resume_download ? ControlAction::resume
                                                                : ControlAction::cancel;
  handle_download_control(env, action, *decoded, respond);
}

}  // namespace

std::optional<ServerAnswer> answer_from_headers(const ServerEnv& env,
                                                const ServerRequest& request) {
  auto screening = screen_request(request, env.port, *env.state->origins);
  if (screening.ask_user) ask_user_about(env, *screening.ask_user);
  if (screening.refusal) return std::move(screening.refusal);
  const auto origin = request.header("origin");
  if (request.method == "OPTIONS") return preflight_answer(origin);

  const auto route = match_route(request.path());
  std::optional<ServerAnswer> answer;
  if (!route) {
    answer = empty_answer(404);
  } else if (!method_is_allowed(*route, request.method)) {
    answer = empty_answer(405);
    answer->set_header("allow", allowed_methods(*route));
  } else if (route->json_body && !is_json_content_type(request.header("content-type"))) {
    answer = text_answer(415, unsupported_media_type_text);
  }
  if (answer) add_cors_headers(*answer, origin);
  return answer;
}

void dispatch_request(const ServerEnv& env, ServerRequest request, Respond respond) {
  if (auto settled = answer_from_headers(env, request)) return respond(std::move(*settled));
  const auto route = match_route(request.path());

  const bool head = request.method == "HEAD";
  // Past the safe forms, an Origin is the program's extension's.
  const auto passed = request.header("origin");
  std::optional<std::string> origin = passed ? std::optional<std::string>(*passed) : std::nullopt;
  Respond finish = [respond = std::move(respond), head,
                    origin = std::move(origin)](ServerAnswer answer) {
    if (!answer.upgrade) {
      add_cors_headers(answer, origin);
      answer.head_only = head;
    }
    respond(std::move(answer));
  };
  // A body that could not be read leaves unknown what the client meant, and
  // its connection unusable: no route acts on it, whether it reads a body
  // or not (a pause with a broken chunk once paused and answered 200).
  if (request.body_state == BodyState::failed) {
    return finish(text_answer(400, "Failed to buffer the request body: " + request.body_error));
  }

  switch (route->id) {
    case RouteId::ping:
      return finish(handle_ping());
    case RouteId::status:
      return handle_status(env, finish);
    case RouteId::list_queues:
      return handle_list_queues(env, finish);
    case RouteId::list_downloads:
      return handle_list_downloads(env, finish);
    case RouteId::pause_download:
    case RouteId::resume_download:
    case RouteId::cancel_download:
      return run_control_route(env, route->id, route->raw_id, finish);
    case RouteId::show_dialog:
    case RouteId::show_batch_dialog:
    case RouteId::media_download:
      return run_json_route(env, route->id, request, finish);
    case RouteId::hand_over_outcome:
    case RouteId::withdraw_hand_over: {
      const auto decoded = decode_path_parameter(route->raw_id);
      if (!decoded) return finish(text_answer(400, "Invalid URL: Invalid UTF-8 in `id`"));
      return finish(
          handle_hand_over(env, *decoded, route->id == RouteId::withdraw_hand_over, request.body));
    }
    case RouteId::websocket: {
      if (auto refusal = check_ws_handshake(request)) return finish(std::move(*refusal));
      ServerAnswer upgrade = empty_answer(101);
      upgrade.upgrade = true;
      return finish(std::move(upgrade));
    }
  }
}

}  // namespace velmora
