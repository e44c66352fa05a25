#pragma once

// What every page command runs in: its invocation, the reading of its
// arguments by key, the application state and the engine, identifiers,
// and the one answer (a JSON value or an error text).
//
// Order inside a command: the application state (engine commands only),
// then the arguments in the order of its table, then its own checks, then
// the identifiers, then the engine. The first failure is the answer.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/state/app_state.hpp"
#include "apps/desktop/state/shell_port.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"
#include "types/json_reader.hpp"
#include "types/result.hpp"
#include "types/uuid.hpp"

namespace velmora::commands {

inline constexpr const char* commands_log_target = "velmora_downloader_lib::commands";

using CommandResult = Result<nlohmann::json, std::string>;

// One invocation of a command.
struct CommandCall {
  std::shared_ptr<ShellPort> shell;
  std::string name;
  nlohmann::json args;
};

using CommandHandler = CommandResult (*)(const CommandCall& call);

// Bails out of the enclosing command with the error of a failed Result,
// else binds its value.
#define VELMORA_TRY(target, expression)                         \
  auto target##_result = (expression);                          \
  if (!target##_result.ok()) {                                  \
    return ::velmora::fail(std::move(target##_result).error()); \
  }                                                             \
  auto target = std::move(target##_result).value()

// Bails out of the enclosing command with the error of a failed Result.
#define VELMORA_CHECK(expression)                                 \
  do {                                                            \
    auto velmora_checked = (expression);                          \
    if (!velmora_checked.ok()) {                                  \
      return ::velmora::fail(std::move(velmora_checked).error()); \
    }                                                             \
  } while (false)

// The arguments of one invocation, read by key.
class ArgReader {
 public:
  explicit ArgReader(const CommandCall& call) : call_(call) {}

  // The key must be present and its value readable.
  template <typename Reader>
  Result<read_value_t<Reader>, std::string> required(std::string_view key, Reader&& read) const {
    if (auto bytes = bytes_payload(key)) return fail(std::move(*bytes));
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
      return fail(
          invalid_args(key, fmt::format("command {} missing required key {}", call_.name, key)));
    }
    auto read_value = read(*value);
    if (!read_value) return fail(invalid_args(key, read_value.error().message));
    return std::move(read_value).value();
  }

  // Absent and null both give none.
  template <typename Reader>
  Result<std::optional<read_value_t<Reader>>, std::string> optional(std::string_view key,
                                                                    Reader&& read) const {
    using Value = std::optional<read_value_t<Reader>>;
    if (auto bytes = bytes_payload(key)) return fail(std::move(*bytes));
    const nlohmann::json* value = find(key);
    if (value == nullptr || value->is_null()) return Value{};
    auto read_value = read(*value);
    if (!read_value) return fail(invalid_args(key, read_value.error().message));
    return Value{std::move(read_value).value()};
  }

 private:
  const nlohmann::json* find(std::string_view key) const;
  std::optional<std::string> bytes_payload(std::string_view key) const;
  std::string invalid_args(std::string_view key, std::string_view reason) const;

  const CommandCall& call_;
};

// The managed application state, or the shell's text for a missing one.
Result<std::shared_ptr<const AppState>, std::string> get_app_state(const CommandCall& call);

// The engine of the state, or "Core not initialized". The handle keeps the
// engine for the whole command.
Result<std::shared_ptr<const Core>, std::string> lock_core(const AppState& state);

// The state, then the engine: for commands that read no argument first.
Result<std::shared_ptr<const Core>, std::string> state_and_core(const CommandCall& call);

// A UUID text, or the parser's reason.
Result<Uuid, std::string> parse_id(std::string_view text);

// Answers.
inline CommandResult null_answer() {
  return nlohmann::json(nullptr);
}
inline std::string error_text(const CoreError& error) {
  return core_error_message(error);
}
// Null for success, else the error's message.
CommandResult status_answer(const CoreStatus& status);

// An ordered record value as an answer (its keys stay in their order when
// the shell writes the answer).
CommandResult record_answer(const nlohmann::ordered_json& value);
// A download record in its JSON form.
CommandResult download_answer(const Download& download);

// The JSON array of `to_answer` of each item; the first failure instead.
template <typename Items, typename ToAnswer>
CommandResult array_answer(const Items& items, ToAnswer&& to_answer) {
  nlohmann::json answer = nlohmann::json::array();
  for (const auto& item : items) {
    auto value = to_answer(item);
    if (!value) return fail(std::move(value).error());
    answer.push_back(std::move(value).value());
  }
  return answer;
}

// The commands whose one argument is "id": decoded, parsed, then the
// engine operation's outcome as the answer.
using IdOperation = CoreStatus (Core::*)(const Uuid&) const;
CommandResult run_on_id(const CommandCall& call, IdOperation operation);

}  // namespace velmora::commands
