#pragma once

// The page's engine commands: the shell hands every request whose name is
// no facility operation to `dispatch_command`, which answers exactly once.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/desktop/host/shell_port.hpp"
#include "types/result.hpp"

namespace velmora {

// The one answer of a command: its JSON result or its error text. It may be
// called on any thread; the shell carries it back to the page.
using CommandReply = std::function<void(Result<nlohmann::json, std::string>)>;

// Starts the command `name` with its arguments (the page's JSON object) and
// returns at once; unknown names answer "Command {name} not found".
void dispatch_command(std::shared_ptr<ShellPort> shell, std::string name, nlohmann::json args,
                      CommandReply reply);

}  // namespace velmora
