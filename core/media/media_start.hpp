#pragma once

// The entry of the streaming road: add, resume and retry hand a playlist or
// manifest address here; it stores the record, claims the media job and
// starts the pipeline (core/media/media_pipeline.hpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/media/media_protocol.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"
#include "types/uuid.hpp"

namespace velmora {

struct MediaEngine;

// How long a start waits for the playlists or manifests it reads before the
// download's row exists: the page shows the answer, a row or a message,
// within 10 s.
inline constexpr std::chrono::milliseconds kMediaStartAnswerLimit{8000};

struct MediaStartRequest {
  std::string master_url;
  MediaProtocol protocol = MediaProtocol::hls;
  std::optional<std::size_t> variant_index;
  // A restart's variant: the media playlist the first run chose from a
  // master, which the record keeps as its `final_url`. Wins over
  // `variant_index` while the master still lists it, so a resume goes on
  // with the picture it began with, not the master's first variant.
  std::optional<std::string> variant_url;
  std::optional<std::string> filename;
  // `filename` is the one the new-download dialog showed the user, who
  // could change it: it is saved under, even when it reads like a
  // placeholder ("video.mp4"), so the name shown is the name saved.
  bool filename_shown = false;
  std::optional<std::string> page_title;
  std::optional<std::string> cookies;
  std::optional<std::string> referrer;
  // Where a new download goes, as the user chose them; no folder: the
  // settings' download folder. A restart keeps the stored record's.
  std::optional<std::filesystem::path> destination;
  Uuid queue_id = nil_uuid();
  std::optional<Uuid> category_id;
  // A stored media download to restart.
  std::optional<Uuid> existing_id;
  // False: the download waits as Queued.
  bool start_now = true;
  // The download's own limit, else its queue's (bytes per second; 0:
  // unlimited); absent: the global speed limit.
  std::optional<std::uint64_t> speed_limit;
  std::chrono::milliseconds answer_limit = kMediaStartAnswerLimit;
};

// The stored record of the started (or queued) media download. A refused
// start is logged ("[DASH] Stream start refused for <address>: <error>")
// and answered with its error.
CoreResult<Download> start_media_download(const MediaEngine& core, MediaStartRequest request);

}  // namespace velmora
