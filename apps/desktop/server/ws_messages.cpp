/*
 * Turns engine events and hand-over results into the JSON texts sent to the extension, and
 * recognises its pings. Each event is visited by type and built as an ordered object, so keys come
 * out in the order they are added here. Fields without a value are left out rather than sent as
 * null.
 */
#include "apps/desktop/server/ws_messages.hpp"

#include <nlohmann/json.hpp>

#include "core/media/unicode_text.hpp"
#include "types/json_reader.hpp"

namespace velmora {

namespace {

// Merges several lambdas into one visitor. A lambda naming an event's exact type wins over the
// generic one, which takes what is left.
template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace

// Because of the generic last handler, a kind of event added to the variant still compiles and
// yields nullopt until it gets a handler of its own.
std::optional<std::string> ws_message_for(const CoreEvent& event) {
  using Out = std::optional<nlohmann::ordered_json>;
  const Out message = std::visit(
      overloaded{
          [](const events::DownloadProgress& e) -> Out {
            nlohmann::ordered_json out{{"type", "progress"}, {"id", uuid_text(e.id)}};
            out["downloaded"] = e.downloaded;
            if (e.total) out["total"] = *e.total;
            out["speed"] = e.speed;
            if (e.eta) out["eta"] = *e.eta;
            return out;
          },
          [](const events::DownloadStatusChanged& e) -> Out {
            nlohmann::ordered_json out{{"type", "status_changed"}, {"id", uuid_text(e.id)}};
            out["status"] = download_status_text(e.status);
            if (e.error) out["message"] = *e.error;
            return out;
          },
          [](const events::DownloadAdded& e) -> Out {
            const Download& d = e.download;
            nlohmann::ordered_json out{{"type", "download_added"}, {"id", uuid_text(d.id)}};
            if (d.size) out["total"] = *d.size;
            out["status"] = download_status_text(d.status);
            // The file name travels under "message", the key that carries the error text in
            // "status_changed".
            out["message"] = d.filename;
            return out;
          },
          [](const events::Error& e) -> Out {
            return nlohmann::ordered_json{{"type", "error"}, {"message", e.message}};
          },
          [](const auto&) -> Out { return std::nullopt; },
      },
      event);
  if (!message) return std::nullopt;
  return json_text(*message);
}

std::string ws_message_for(const HandOverNews& news) {
  return json_text(nlohmann::ordered_json{
      {"type", "hand_over"}, {"id", news.id}, {"outcome", hand_over_outcome_text(news.outcome)}});
}

bool is_ping_text(std::string_view text) {
  // Only the ends are trimmed and case counts, so " ping " matches but "Ping" does not.
  const std::string_view trimmed = trim_unicode_white_space(text);
  return trimmed == "ping" || trimmed == "\"ping\"";
}

}  // namespace velmora
