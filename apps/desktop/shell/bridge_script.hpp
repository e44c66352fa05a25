#pragma once

// The page side of the bridge, injected at document start into the top
// frame of our own origin: window.__VELMORA__ (invoke, listen, unlisten,
// the event delivery) and the drag-region handling. See docs/page-bridge.md.

#include <string_view>

namespace velmora {

std::string_view bridge_script();

}  // namespace velmora
