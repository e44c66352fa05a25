/*
 * Translates an engine event into what the page receives: an event name, and an envelope holding a
 * payload and the variant's own name. The name is picked by the variant's index and the payload by
 * its type, so a new kind of event needs a change in both places. Objects come out with sorted
 * keys because nlohmann::json stores them in an ordered map, whatever order they are written in
 * here.
 */
#include "apps/desktop/host/core_event_envelope.hpp"

#include <array>
#include <optional>
#include <type_traits>

#include "types/download.hpp"
#include "types/uuid.hpp"

namespace velmora {
namespace {

using nlohmann::json;

template <typename T>
json or_null(const std::optional<T>& value) {
  // An absent value becomes an explicit null, so its key is still present in the payload.
  return value ? json(*value) : json(nullptr);
}

json download_value(const Download& download) {
  auto value = download_to_json_value(download);
  // Only a destination that is not UTF-8 fails; the page still gets the
  // record, with the path text the store would show.
  return value ? std::move(value).value() : json(nullptr);
}

json payload_of(const CoreEvent& event) {
  // A braced list of pairs that start with a string is built as a JSON object, even when it holds
  // a single pair.
  return std::visit(
      [](const auto& e) -> json {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, events::DownloadProgress>) {
          return {{"downloaded", e.downloaded},
                  {"eta", or_null(e.eta)},
                  {"id", uuid_text(e.id)},
                  {"speed", e.speed},
                  {"total", or_null(e.total)}};
        } else if constexpr (std::is_same_v<E, events::SegmentProgress>) {
          return {{"downloadId", uuid_text(e.download_id)},
                  {"downloaded", e.downloaded},
                  {"segmentIndex", e.segment_index}};
        } else if constexpr (std::is_same_v<E, events::DownloadStatusChanged>) {
          return {{"error", or_null(e.error)},
                  {"id", uuid_text(e.id)},
                  {"status", download_status_to_json_value(e.status)}};
        } else if constexpr (std::is_same_v<E, events::DownloadAdded> ||
                             std::is_same_v<E, events::DownloadUpdated>) {
          return {{"download", download_value(e.download)}};
        } else if constexpr (std::is_same_v<E, events::DownloadRemoved> ||
                             std::is_same_v<E, events::QueueStarted> ||
                             std::is_same_v<E, events::QueueCompleted>) {
          // These three payloads look alike; the page tells them apart by the event name or the
          // envelope's "type".
          return {{"id", uuid_text(e.id)}};
        } else if constexpr (std::is_same_v<E, events::CredentialRequired>) {
          return {{"domain", e.domain},
                  {"downloadId", uuid_text(e.download_id)},
                  {"statusCode", e.status_code},
                  {"url", e.url}};
        } else {
          // A new alternative without a branch of its own stops the build here instead of being
          // treated as an error event.
          static_assert(std::is_same_v<E, events::Error>);
          return {{"context", or_null(e.context)}, {"message", e.message}};
        }
      },
      event);
}

}  // namespace

std::string_view page_event_name(const CoreEvent& event) {
  // The order must follow the alternatives of CoreEvent, since the index selects the name. The
  // array takes its size from the variant: too many names fail to compile, but too few leave empty
  // names at the end, and swapped ones go unnoticed.
  static constexpr std::array<std::string_view, std::variant_size_v<CoreEvent>> names{
      "download-progress",   "segment-progress", "download-status", "download-added",
      "download-updated",    "download-removed", "queue-started",   "queue-completed",
      "credential-required", "core-error"};
  return names[event.index()];
}

json core_event_envelope(const CoreEvent& event) {
  return {{"payload", payload_of(event)}, {"type", core_event_name(event)}};
}

}  // namespace velmora
