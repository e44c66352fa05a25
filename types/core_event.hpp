#pragma once

// The engine's events: one broadcast stream of CoreEvent values that the
// host, the queue-advance listener and the browser server's sockets follow.
// Each variant is a struct named after it in namespace velmora::events.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "types/download.hpp"
#include "types/uuid.hpp"

namespace velmora {

namespace events {

struct DownloadProgress {
  Uuid id{};
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t speed = 0;           // bytes per second
  std::optional<std::uint64_t> eta;  // whole seconds
  bool operator==(const DownloadProgress&) const = default;
};

struct SegmentProgress {
  Uuid download_id{};
  std::uint32_t segment_index = 0;
  std::uint64_t downloaded = 0;
  bool operator==(const SegmentProgress&) const = default;
};

struct DownloadStatusChanged {
  Uuid id{};
  DownloadStatus status = DownloadStatus::Pending;
  std::optional<std::string> error;  // the failure's message when status is Failed
  bool operator==(const DownloadStatusChanged&) const = default;
};

struct DownloadAdded {
  Download download;
  bool operator==(const DownloadAdded&) const = default;
};

struct DownloadUpdated {
  Download download;
  bool operator==(const DownloadUpdated&) const = default;
};

struct DownloadRemoved {
  Uuid id{};
  bool operator==(const DownloadRemoved&) const = default;
};

struct QueueStarted {
  Uuid id{};
  bool operator==(const QueueStarted&) const = default;
};

struct QueueCompleted {
  Uuid id{};
  bool operator==(const QueueCompleted&) const = default;
};

struct CredentialRequired {
  Uuid download_id{};
  std::string domain;  // "unknown" when the refused address has no host
  std::string url;
  std::uint16_t status_code = 0;
  bool operator==(const CredentialRequired&) const = default;
};

struct Error {
  std::string message;
  std::optional<std::string> context;
  bool operator==(const Error&) const = default;
};

}  // namespace events

// The variant order is the declaration order of the events.
using CoreEvent =
    std::variant<events::DownloadProgress, events::SegmentProgress, events::DownloadStatusChanged,
                 events::DownloadAdded, events::DownloadUpdated, events::DownloadRemoved,
                 events::QueueStarted, events::QueueCompleted, events::CredentialRequired,
                 events::Error>;

// "DownloadProgress" ... "Error": the name an event envelope's "type" carries.
const char* core_event_name(const CoreEvent& event);

}  // namespace velmora
