#pragma once

// The streaming road of resume and retry: a stored media download started
// again under its own id, name and cookies.

#include <cstdint>
#include <optional>

#include "core/media/media_engine.hpp"
#include "core/media/media_protocol.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

// `speed_limit`: the record's own limit, else its queue's; absent: the
// global limit.
CoreStatus restart_media_download(const MediaEngine& engine, const Download& record,
                                  MediaProtocol protocol, std::optional<std::uint64_t> speed_limit);

}  // namespace velmora
