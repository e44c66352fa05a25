#include "apps/desktop/commands/dispatch.hpp"

#include <fmt/format.h>

namespace velmora {

void dispatch_command(std::shared_ptr<ShellPort>, std::string name, nlohmann::json,
                      CommandReply reply) {
  reply(fail(fmt::format("Command {} not found", name)));
}

}  // namespace velmora
