#include "apps/desktop/server/browser_server.hpp"

namespace velmora {

void launch_browser_server(std::shared_ptr<ShellPort>, std::shared_ptr<const AppState>) {}

}  // namespace velmora
