#pragma once

// The process start: logging, the configuration built on a thread with an
// 8 MiB stack, then the shell's event loop on this thread for good. The
// shell itself is handed in, so this file stays free of GTK.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/desktop/commands/dispatch.hpp"
#include "apps/desktop/config/app_config.hpp"
#include "apps/desktop/state/shell_port.hpp"

namespace velmora {

struct ShellHooks {
  // Called once on the GTK thread after the window "main" exists.
  std::function<ShellStatus(const std::shared_ptr<ShellPort>&)> setup;
  // Every page request whose name is no facility operation.
  std::function<void(std::shared_ptr<ShellPort>, std::string, nlohmann::json, CommandReply)>
      dispatch;
  // This start is the first of a new update: it must reach the page within
  // the trial's bound, else the previous executable comes back.
  bool update_on_trial = false;
};

// Runs the event loop and returns the process's exit code.
using ShellRunner =
    std::function<int(const ShellConfiguration&, ShellHooks, int argc, char** argv)>;

// Never returns: the process ends with the shell's exit code.
[[noreturn]] void run(int argc, char** argv, const EmbeddedAssetTable& assets,
                      const ShellRunner& shell);

// Runs `work` on a new thread with an 8 MiB stack and waits for it; false
// when the thread cannot be created.
bool run_on_big_stack(const std::function<void()>& work);

}  // namespace velmora
