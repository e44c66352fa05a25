/*
 * Names an event by using the variant's index as a position in a table, so the names must stand in
 * the order of CoreEvent's alternatives; swapping two would still compile and mislabel events.
 */
#include "types/core_event.hpp"

#include <array>

namespace velmora {

const char* core_event_name(const CoreEvent& event) {
  static constexpr std::array<const char*, std::variant_size_v<CoreEvent>> names{
      "DownloadProgress",      "SegmentProgress",
      "DownloadStatusChanged", "DownloadAdded",
      "DownloadUpdated",       "DownloadRemoved",
      "QueueStarted",          "QueueCompleted",
      "CredentialRequired",    "Error"};
  return names[event.index()];
}

}  // namespace velmora
