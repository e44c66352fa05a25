/*
 * Copies a stored record's fields into a start request, passes it to start_media_download and
 * reports only success or the error.
 */
#include "core/media_restart.hpp"

#include <utility>

#include "core/media/media_start.hpp"

namespace velmora {

CoreStatus restart_media_download(const MediaEngine& engine, const Download& record,
                                  MediaProtocol protocol,
                                  std::optional<std::uint64_t> speed_limit) {
  MediaStartRequest request;
  request.master_url = record.url;
  request.protocol = protocol;
  request.filename = record.filename;
  request.cookies = record.cookies;
  request.referrer = record.referrer;
  // The record's final address goes in as the variant, while its original address stays the
  // master.
  request.variant_url = record.final_url;
  request.existing_id = record.id;
  request.start_now = true;
  request.speed_limit = speed_limit;
  auto started = start_media_download(engine, std::move(request));
  if (!started) return fail(std::move(started).error());
  // Whatever a successful start returned is dropped here.
  return Unit{};
}

}  // namespace velmora
