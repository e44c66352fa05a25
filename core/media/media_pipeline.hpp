#pragma once

// The task of one started streaming download: fetch and join the segments,
// leave the media job registry, then settle the outcome. A run stopped by
// pause or cancel (its job's stop flag) ends quietly, since the stop has
// already written the status; a failure, or anything the run throws, is
// stored as Failed; a finished stream is remuxed into MP4 when ffmpeg is at
// hand (its separate audio, if any, joined in), moved from the scratch
// folder to a free name in the download folder, and stored Completed.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/media/media_engine.hpp"
#include "core/media/media_http.hpp"
#include "core/media/media_protocol.hpp"
#include "core/media/media_segments.hpp"
#include "core/media/process_spawner.hpp"
#include "core/net/http_client.hpp"
#include "types/uuid.hpp"

namespace velmora {

struct MediaPipelineInput {
  MediaEngine core;
  Uuid download_id{};
  std::vector<std::string> segment_urls;
  // The last this many of `segment_urls` are a separate audio rendition's:
  // joined apart, and merged with the picture by the remux.
  std::size_t audio_segments = 0;
  // The stream has a separate sound the reader could not fetch: the file
  // is kept without it, and the record says so.
  bool audio_unreadable = false;
  // Tells the remux what the joined stream holds.
  MediaProtocol protocol = MediaProtocol::hls;
  // The final file, normally "<name>.ts" in the record's folder.
  std::filesystem::path output;
  // The record's name at the start; a final name that differs (the MP4, or
  // a free name when this one was taken meanwhile) is announced.
  std::string filename;
  // The stream's own address with the page's cookies and address.
  MediaRequestHeaders page{};
  HttpClient client;
  std::shared_ptr<std::atomic<bool>> stop_flag;
  std::shared_ptr<ProcessSpawner> spawner = system_process_spawner();
  // The pause after a segment's first failed attempt; it doubles after the
  // second.
  std::chrono::milliseconds retry_base{500};
  MediaRunHooks hooks{};
  // The bucket the segments are charged to; null: unlimited.
  std::shared_ptr<RateLimiter> rate_limiter{};
};

// Logs the failure, stores it as the download's Failed status (a store
// failure is ignored) and announces it.
void store_media_failure(const MediaEngine& core, const Uuid& id, MediaProtocol protocol,
                         const std::string& text);

// `abort` is the job's abort (and the engine's shutdown): it cuts every
// request and pause short. Nothing is written after a stop.
void run_media_pipeline(MediaPipelineInput input, std::stop_token abort);

}  // namespace velmora
