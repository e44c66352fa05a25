#pragma once

// The page's form of an engine event: a page event name and an envelope
// {"payload": {...}, "type": "<variant>"} whose objects are written with
// their keys sorted.

#include <string_view>

#include <nlohmann/json.hpp>

#include "types/core_event.hpp"

namespace velmora {

// "download-progress", "segment-progress", ..., "core-error".
std::string_view page_event_name(const CoreEvent& event);

nlohmann::json core_event_envelope(const CoreEvent& event);

}  // namespace velmora
