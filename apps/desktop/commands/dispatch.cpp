/*
 * Routes a command name and its JSON arguments to a handler and sends the handler's result back
 * through the reply. The name is looked up in a fixed table on the calling thread; a hit is packed
 * with its arguments into a task of one shared group, where exceptions are turned into error texts
 * before the reply is called. Stopping joins that same group, so it belongs after the last
 * dispatch.
 */
#include "apps/desktop/commands/dispatch.hpp"

#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/commands/command_handlers.hpp"
#include "core/runtime/task.hpp"

namespace velmora {

namespace {

using commands::CommandCall;
using commands::CommandHandler;
using commands::CommandResult;

// Built on the first call and unchanged afterwards, so concurrent lookups need no lock. The keys
// are views of string literals, which live as long as the program; a key made from a temporary
// string would dangle.
const std::unordered_map<std::string_view, CommandHandler>& command_table() {
  static const std::unordered_map<std::string_view, CommandHandler> table{
      {"add_download", commands::add_download},
      {"add_downloads_batch", commands::add_downloads_batch},
      {"pause_download", commands::pause_download},
      {"resume_download", commands::resume_download},
      {"retry_download", commands::retry_download},
      {"cancel_download", commands::cancel_download},
      {"probe_links", commands::probe_links},
      {"saved_file_names", commands::saved_file_names},
      {"start_media_download", commands::start_media_download},
      {"get_downloads", commands::get_downloads},
      {"update_download", commands::update_download},
      {"move_download_file", commands::move_download_file},
      {"delete_download", commands::delete_download},
      {"clear_all_downloads", commands::clear_all_downloads},
      {"show_in_folder", commands::show_in_folder},
      {"open_folder", commands::open_folder},
      {"open_file", commands::open_file},
      {"delete_file_only", commands::delete_file_only},
      {"file_exists", commands::file_exists},
      {"execute_post_action", commands::execute_post_action},
      {"show_add_download_popup", commands::show_add_download_popup},
      {"open_devtools", commands::open_devtools},
      {"get_queues", commands::get_queues},
      {"create_queue", commands::create_queue},
      {"update_queue", commands::update_queue},
      {"delete_queue", commands::delete_queue},
      {"start_queue", commands::start_queue},
      {"stop_queue", commands::stop_queue},
      {"get_queue_schedules", commands::get_queue_schedules},
      {"get_settings", commands::get_settings},
      {"update_settings", commands::update_settings},
      {"get_credentials", commands::get_credentials},
      {"add_credential", commands::add_credential},
      {"update_credential", commands::update_credential},
      {"delete_credential", commands::delete_credential},
      {"get_secret_storage", commands::get_secret_storage},
      {"get_browser_integration", commands::get_browser_integration},
      {"get_extension_origins", commands::get_extension_origins},
      {"set_extension_origin", commands::set_extension_origin},
      {"settle_hand_over", commands::settle_hand_over},
      {"get_hand_over", commands::get_hand_over},
      {"export_data", commands::export_data},
      {"import_data", commands::import_data},
  };
  return table;
}

// Every running command. A command never waits for another, so a slow
// probe holds only its own thread.
TaskGroup& command_tasks() {
  // One group for the whole process: dispatch adds to it and stop_command_tasks joins it.
  static TaskGroup tasks;
  return tasks;
}

// Turns an exception from a handler into an ordinary error answer, so the page still gets its
// reply. Only the handler is covered: the reply is called after this returns, outside the try.
CommandResult run_guarded(CommandHandler handler, const CommandCall& call) {
  try {
    return handler(call);
  } catch (const std::exception& error) {
    return fail(fmt::format("Unknown error: {}", error.what()));
  } catch (...) {
    return fail(std::string("Unknown error: unexpected failure"));
  }
}

}  // namespace

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  // The table is unordered, so the names need the sort below to come out the same each time.
  for (const auto& [name, handler] : command_table()) names.emplace_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

void dispatch_command(std::shared_ptr<ShellPort> shell, std::string name, nlohmann::json args,
                      CommandReply reply) {
  // The match is exact, including case. An unknown name is answered here without starting a task.
  const auto found = command_table().find(name);
  if (found == command_table().end()) {
    reply(fail(fmt::format("Command {} not found", name)));
    return;
  }
  const CommandHandler handler = found->second;
  // Built before the spawn because name is moved into the call there.
  std::string task_name = "command-" + name;
  // The task owns the call, since handlers and ArgReader hold only references to it; it must live
  // until the handler returns. The stop token is not handed on, so a handler that has begun runs
  // to its own end, and joining waits for that.
  command_tasks().spawn(
      std::move(task_name),
      [call = CommandCall{std::move(shell), std::move(name), std::move(args)},
       reply = std::move(reply), handler](std::stop_token) { reply(run_guarded(handler, call)); });
}

void stop_command_tasks() {
  command_tasks().stop_and_join_all();
}

}  // namespace velmora
