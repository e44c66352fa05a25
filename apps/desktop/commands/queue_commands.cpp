// The download queues: list, create, change, delete, start, stop, and the
// countdown to each queue's next scheduled start.

#include <mutex>
#include <utility>

#include "apps/desktop/commands/command_handlers.hpp"
#include "core/queues/schedule_preview.hpp"
#include "types/queue.hpp"

namespace velmora::commands {

namespace {

// Changes of queues one at a time, so the registry and the queue files
// never end up holding the values of different calls.
std::mutex& queue_change_mutex() {
  // A function-local static is built on first use, and the language makes that safe across
  // threads. Creating, updating and deleting a queue share this one mutex.
  static std::mutex mutex;
  return mutex;
}

CommandResult queue_answer(const Queue& queue) {
  // Listing, creating and updating all answer through here, so the page gets a queue in the same
  // shape from each.
  return record_answer(serialize_queue(queue));
}

}  // namespace

CommandResult get_queues(const CommandCall& call) {
  VELMORA_TRY(core, state_and_core(call));
  return array_answer(core->queue_manager->get_queues(), queue_answer);
}

CommandResult create_queue(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(name, args.required("name", read_string));
  VELMORA_TRY(options, args.required("options", deserialize_queue_options));
  VELMORA_TRY(core, lock_core(*state));
  // Taken after the arguments are read, so a malformed call fails without waiting for another
  // change to end. It is held until the function returns.
  std::lock_guard serialised(queue_change_mutex());
  auto created = core->queue_manager->create_queue(std::move(name), options);
  if (!created) return fail(core_error_message(created.error()));
  return queue_answer(created.value());
}

CommandResult update_queue(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(text, args.required("id", read_string));
  VELMORA_TRY(options, args.required("options", deserialize_queue_options));
  // The id is checked before the core is asked for, so text that is no id is refused with nothing
  // changed.
  VELMORA_TRY(id, parse_id(text));
  VELMORA_TRY(core, lock_core(*state));
  std::lock_guard serialised(queue_change_mutex());
  auto updated = core->update_queue(id, options);
  if (!updated) return fail(core_error_message(updated.error()));
  return queue_answer(updated.value());
}

CommandResult delete_queue(const CommandCall& call) {
  // Held across the whole of run_on_id, so a deletion cannot interleave with a creation or an
  // update.
  std::lock_guard serialised(queue_change_mutex());
  return run_on_id(call, &Core::delete_queue);
}

CommandResult start_queue(const CommandCall& call) {
  // Starting and stopping do not take the queue change mutex.
  return run_on_id(call, &Core::start_queue);
}

CommandResult stop_queue(const CommandCall& call) {
  return run_on_id(call, &Core::stop_queue);
}

CommandResult get_queue_schedules(const CommandCall& call) {
  VELMORA_TRY(core, state_and_core(call));
  return array_answer(queue_schedules(*core->queue_manager), [](const QueueScheduleInfo& info) {
    return record_answer(queue_schedule_info_to_json(info));
  });
}

}  // namespace velmora::commands
