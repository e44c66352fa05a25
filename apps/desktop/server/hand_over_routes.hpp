#pragma once

// What became of a browser's hand-over, for a browser that was not
// listening when it settled, and its withdrawal by a browser that stopped
// waiting.

#include <string>

#include "apps/desktop/server/server_state.hpp"

namespace velmora {

// `id` is the path parameter, already percent-decoded. A withdrawal settles
// a hand-over that still waits as "given back" and closes its dialog, or as
// "cancelled" when its body says {"reason":"cancelled"} (the user cancelled
// the download in the browser); either answers {"id":…,"outcome":…},
// "unknown" for an id the program never saw.
ServerAnswer handle_hand_over(const ServerEnv& env, const std::string& id, bool withdraw,
                              const std::string& body = {});

}  // namespace velmora
