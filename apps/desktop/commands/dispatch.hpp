#pragma once

// The page's engine commands: the shell hands every request whose name is
// no facility operation to `dispatch_command`, which answers exactly once.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/desktop/state/shell_port.hpp"
#include "types/result.hpp"

namespace velmora {

// The one answer of a command: its JSON result or its error text. It may be
// called on any thread; the shell carries it back to the page.
using CommandReply = std::function<void(Result<nlohmann::json, std::string>)>;

// Starts the command `name` with its arguments (the page's JSON object) and
// returns at once; unknown names answer "Command {name} not found" at once,
// on the calling thread. A known name runs on a thread of its own (one per
// invocation, so a slow probe never holds up another command) and replies
// from there, exactly once. Answers carry records as JSON values, so their
// keys reach the page in ascending order.
void dispatch_command(std::shared_ptr<ShellPort> shell, std::string name, nlohmann::json args,
                      CommandReply reply);

// The command names known, in byte order.
std::vector<std::string> command_names();

// At quit: asks every running command to stop and waits for them. A
// command blocked in the engine (a probe, a file copy) ends when that call
// returns.
void stop_command_tasks();

}  // namespace velmora
