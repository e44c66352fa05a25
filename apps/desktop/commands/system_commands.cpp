// Files, folders, the system and the window: commands that work without
// the engine. Programs are started detached (core/runtime/detached_child.hpp).

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "apps/desktop/commands/command_handlers.hpp"
#include "apps/desktop/state/new_download_dialog.hpp"
#include "core/runtime/detached_child.hpp"
#include "core/runtime/os_error.hpp"

namespace velmora::commands {

namespace {

namespace fs = std::filesystem;

// Metadata can be read, following symbolic links.
bool path_exists(const fs::path& path) {
  // The error_code form keeps a failed lookup from throwing; such a path counts as not existing.
  // So does a link whose target is gone, because status follows it.
  std::error_code error;
  return fs::exists(fs::status(path, error));
}

// The path without its last component; a root or empty path has none.
// Trailing separators do not count as a component.
std::optional<std::string> parent_of(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // The loop above stops at one character, so "///" has become "/" by now and has no parent.
  if (text.empty() || text == "/") return std::nullopt;
  const auto slash = text.rfind('/');
  // A bare name such as "x.iso" has a parent, the empty string, which callers must tell apart from
  // no parent at all.
  if (slash == std::string::npos) return std::string();
  // For "/a/b//c/" the trimmed text is "/a/b//c", the cut leaves "/a/b/", and the loop below makes
  // it "/a/b".
  std::string parent = text.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  // The only slash was the leading one, as in "/c", so the parent is the root.
  if (parent.empty()) return std::string("/");
  return parent;
}

// Null once the program runs; else the system error text in `wrap`.
CommandResult start_program(const std::vector<std::string>& argv, std::string_view wrap = "{}") {
  auto started = spawn_detached(argv);
  // The wrap text is a parameter, which fmt accepts as a format only through fmt::runtime. It
  // needs one "{}" for the system's text.
  if (!started) return fail(fmt::format(fmt::runtime(wrap), os_error_message(started.error())));
  return null_answer();
}

CommandResult open_with_opener(const std::string& path) {
  // The path is an argument of its own with no shell between, so spaces and quotes in it need no
  // escaping.
  return start_program({"xdg-open", path});
}

}  // namespace

CommandResult show_in_folder(const CommandCall& call) {
  const ArgReader args(call);
  VELMORA_TRY(path, args.required("path", read_string));
  // The item to show is the path itself or, when that is gone, its parent. What gets opened is the
  // folder that holds the item.
  std::optional<std::string> item;
  if (path_exists(path)) {
    item = path;
  } else if (const auto parent = parent_of(path); parent && path_exists(*parent)) {
    item = parent;
  }
  if (!item) return fail(fmt::format("Path does not exist: {}", path));
  const auto folder = parent_of(*item);
  // Only a root has no folder around it; the call then succeeds without opening anything.
  if (!folder) return null_answer();
  return open_with_opener(*folder);
}

CommandResult open_folder(const CommandCall& call) {
  const ArgReader args(call);
  VELMORA_TRY(path, args.required("path", read_string));
  if (!path_exists(path)) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return fail(fmt::format("Failed to create directory: {}", os_error_message(error)));
  }
  std::error_code ignored;
  std::string folder = path;
  // For a file such as /a/x.iso the folder /a is opened. If the type cannot be read, the path is
  // opened as given.
  if (fs::is_regular_file(path, ignored)) folder = parent_of(path).value_or(path);
  return open_with_opener(folder);
}

CommandResult open_file(const CommandCall& call) {
  const ArgReader args(call);
  VELMORA_TRY(path, args.required("path", read_string));
  return open_with_opener(path);
}

CommandResult delete_file_only(const CommandCall& call) {
  const ArgReader args(call);
  VELMORA_TRY(path, args.required("path", read_string));
  // A file that is already gone counts as deleted, so repeating the call does no harm.
  if (!path_exists(path)) return null_answer();
  // Removed as a file: a folder is refused by the system, never emptied.
  if (::unlink(path.c_str()) != 0) return fail(os_error_message(errno));
  return null_answer();
}

CommandResult file_exists(const CommandCall& call) {
  const ArgReader args(call);
  VELMORA_TRY(path, args.required("path", read_string));
  return nlohmann::json(path_exists(path));
}

CommandResult execute_post_action(const CommandCall& call) {
  const ArgReader args(call);
  VELMORA_TRY(action, args.required("action", read_string));
  VELMORA_TRY(command, args.optional("command", read_string));
  // Neither needs a program started here, so both simply succeed.
  if (action == "none" || action == "notify") return null_answer();
  if (action == "sleep") return start_program({"systemctl", "suspend"}, "Failed to sleep: {}");
  if (action == "hibernate") {
    return start_program({"systemctl", "hibernate"}, "Failed to hibernate: {}");
  }
  if (action == "shutdown") {
    return start_program({"shutdown", "-h", "now"}, "Failed to shutdown: {}");
  }
  if (action == "run_command") {
    if (!command) return fail(std::string("No command provided"));
    // The whole text is one argument to sh, so pipes and variables work. An error here means sh
    // could not be started; the command's own exit status is not reported.
    return start_program({"sh", "-c", *command}, "Failed to run command: {}");
  }
  return fail(fmt::format("Unknown action: {}", action));
}

CommandResult show_add_download_popup(const CommandCall& call) {
  // The state is only checked for, not used: a call without it fails before the shell is touched.
  if (auto state = get_app_state(call); !state) return fail(std::move(state).error());
  const ArgReader args(call);
  VELMORA_TRY(url, args.optional("url", read_string));
  auto shown = show_new_download_dialog(*call.shell, url);
  if (!shown) return fail(std::move(shown).error());
  return null_answer();
}

CommandResult open_devtools(const CommandCall&) {
  return fail(std::string("DevTools not available in release builds"));
}

}  // namespace velmora::commands
