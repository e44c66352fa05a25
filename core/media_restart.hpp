#pragma once

// The streaming road of resume and retry: a stored media download started
// again under its own id, name and cookies.

#include "core/media/media_engine.hpp"
#include "core/media/media_protocol.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

CoreStatus restart_media_download(const MediaEngine& engine, const Download& record,
                                  MediaProtocol protocol);

}  // namespace velmora
