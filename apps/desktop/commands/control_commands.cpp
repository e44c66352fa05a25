// Pause, resume, retry and cancel of one download, named by its id.

#include "apps/desktop/commands/command_handlers.hpp"

namespace velmora::commands {

CommandResult pause_download(const CommandCall& call) {
  return run_on_id(call, &Core::pause_download);
}

CommandResult resume_download(const CommandCall& call) {
  return run_on_id(call, &Core::resume_download);
}

CommandResult retry_download(const CommandCall& call) {
  return run_on_id(call, &Core::retry_download);
}

CommandResult cancel_download(const CommandCall& call) {
  return run_on_id(call, &Core::cancel_download);
}

}  // namespace velmora::commands
