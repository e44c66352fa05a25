#pragma once

// The one object through which the page commands, the event forwarder and
// the browser server reach the engine. Built once by the start-up hook and
// never changed afterwards, so readers take no lock.

#include <filesystem>
#include <memory>

#include "apps/desktop/state/browser_integration_status.hpp"
#include "apps/desktop/state/extension_origins.hpp"
#include "apps/desktop/state/hand_over_book.hpp"
#include "core/core.hpp"

namespace velmora {

// The log target of the code that holds the application state: the event
// forwarder and the browser server's launcher.
inline constexpr const char* state_log_target = "velmora_downloader_lib::state";

struct AppState {
  std::filesystem::path data_dir;
  // The running engine; null only in a state built without one, which the
  // commands answer with "Core not initialized".
  std::shared_ptr<const Core> core;
  // Filled by the browser server's launcher when it cannot listen.
  std::shared_ptr<BrowserIntegrationStatus> browser_integration =
      std::make_shared<BrowserIntegrationStatus>();
  // The Firefox installs of the extension the user was asked about; backed
  // by the engine's store once the start-up hook has built it.
  std::shared_ptr<ExtensionOrigins> extension_origins = std::make_shared<ExtensionOrigins>(nullptr);
  // The browser hand-overs: opened by the browser server, settled by the
  // page's dialog.
  std::shared_ptr<HandOverBook> hand_overs = std::make_shared<HandOverBook>();
};

}  // namespace velmora
