// Reading, changing, moving and deleting stored download records.

#include <sys/stat.h>

#include <utility>

#include "apps/desktop/commands/command_handlers.hpp"
#include "apps/desktop/commands/file_move.hpp"
#include "core/runtime/os_error.hpp"
#include "core/store/download_columns.hpp"
#include "core/transfer/part_files.hpp"
#include "types/command_args.hpp"
#include "types/download_folder.hpp"

namespace velmora::commands {

namespace {

// Serves the page's commands on stored download records. Most of them parse their arguments first,
// then lock the core, and reach the records through the download manager's pool. Changes are
// written column by column, with a missing row turned into an error, so values the page did not
// ask to change are left alone. Moving a file runs in three stages: read the record, move the file
// without the core, then store the new folder and announce it.
Result<Download, std::string> load_download(const Core& core, const Uuid& id) {
  auto loaded = core.download_manager->pool()->get_download(id);
  if (!loaded) return fail(core_error_message(loaded.error()));
  // The outer result tells whether the read worked, the inner one whether there is such a record;
  // both must hold before it is taken out.
  if (!loaded.value()) return fail(core_error_message(CoreError::download_not_found(id)));
  return std::move(*loaded.value());
}

// A column write that must find its row.
Status<std::string> found_row(const CoreResult<bool>& written, const Uuid& id) {
  // A write that ran without error can still have matched no row, for instance when the record was
  // deleted meanwhile. That is reported as "not found" and not as success.
  if (!written) return fail(core_error_message(written.error()));
  if (!written.value()) return fail(core_error_message(CoreError::download_not_found(id)));
  return Unit{};
}

CoreError running_destination_error() {
  return CoreError::invalid_operation(
      "The folder of a running download cannot change: pause it first");
}

// A folder the user typed: absolute, "~/" under the home folder.
Result<std::string, std::string> typed_folder(const std::string& text) {
  auto folder = absolute_folder(text);
  if (!folder) return fail(core_error_message(folder.error()));
  return std::move(folder).value();
}

}  // namespace

CommandResult get_downloads(const CommandCall& call) {
  VELMORA_TRY(core, state_and_core(call));
  auto downloads = core->download_manager->pool()->get_all_downloads();
  if (!downloads) return fail(core_error_message(downloads.error()));
  return array_answer(downloads.value(), download_answer);
}

CommandResult update_download(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(id_text, args.required("id", read_string));
  VELMORA_TRY(updates, args.required("updates", read_download_updates));
  VELMORA_TRY(id, parse_id(id_text));
  // Ids and the folder are parsed before the core is locked, so a malformed value ends the call
  // before anything is read or written.
  std::optional<Uuid> queue_id;
  if (updates.queue_id) {
    VELMORA_TRY(parsed, parse_id(*updates.queue_id));
    queue_id = parsed;
  }
  std::optional<std::string> destination;
  if (updates.destination) {
    VELMORA_TRY(folder, typed_folder(*updates.destination));
    destination = std::move(folder);
  }
  VELMORA_TRY(core, lock_core(*state));
  Persistence& store = *core->download_manager->pool();

  // Every refusal comes before the first write.
  VELMORA_TRY(record, load_download(*core, id));
  // A running transfer (or stream) writes where it started: a new folder
  // stored now would name a place its file never reaches. Its part files
  // may lie in the old folder too, so it is not moved under it either.
  if (destination && *destination != record.destination &&
      (core->download_manager->has_task(id) || core->media_jobs->contains(id))) {
    // Sending the folder the record already has is no change and passes, even while the transfer
    // runs.
    return fail(core_error_message(running_destination_error()));
  }
  // Checked here because the queue column is written last; an unknown queue found only then would
  // leave the earlier changes stored.
  if (queue_id && !core->queue_manager->get_queue(*queue_id)) {
    return fail(core_error_message(
        CoreError::invalid_operation("Queue not found: " + uuid_text(*queue_id))));
  }

  // The limit has two levels: absent means leave it alone, while present but empty means the
  // download has no limit of its own. In the second case the queue's limit becomes the effective
  // one. With a queue limit of 500, an empty value passes on "none" as the download's own limit
  // and 500 as the effective one; a value of 200 passes 200 for both.
  if (updates.speed_limit) {
    std::optional<std::uint64_t> effective = *updates.speed_limit;
    if (!effective) {
      if (const auto queue = core->queue_manager->get_queue(record.queue_id)) {
        effective = queue->speed_limit;
      }
    }
    if (auto limited = core->update_active_speed_limit(id, *updates.speed_limit, effective);
        !limited) {
      return fail(core_error_message(limited.error()));
    }
  }
  // Only the columns asked for: a running download's task goes on owning
  // its progress and status.
  if (updates.category_id) {
    // Stays empty when the page sent an explicit null, which takes the download out of its
    // category; an absent field skips this block.
    std::optional<Uuid> category;
    if (*updates.category_id) category = parse_uuid(**updates.category_id);
    VELMORA_CHECK(found_row(update_download_category(store, id, category), id));
  }
  if (updates.destination) {
    VELMORA_CHECK(found_row(update_download_destination(store, id, *destination), id));
  }
  if (queue_id) {
    VELMORA_CHECK(found_row(update_download_queue(store, id, *queue_id), id));
  }
  return null_answer();
}

CommandResult move_download_file(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(id_text, args.required("id", read_string));
  VELMORA_TRY(typed_destination, args.required("new_destination", read_string));
  VELMORA_TRY(id, parse_id(id_text));
  VELMORA_TRY(new_destination, typed_folder(typed_destination));

  // Only the path leaves the block below. The file keeps its name: x.iso in /a, moved to /b,
  // becomes /b/x.iso.
  std::filesystem::path old_path;
  {
    VELMORA_TRY(core, lock_core(*state));
    VELMORA_TRY(record, load_download(*core, id));
    auto path = final_file_path(record);
    if (!path) return fail(core_error_message(path.error()));
    old_path = std::move(path).value();
  }
  // No engine is held during the file work.
  const std::filesystem::path new_path =
      std::filesystem::path(new_destination) / old_path.filename();
  struct stat info {};
  if (::stat(old_path.c_str(), &info) != 0) {
    return fail(fmt::format("Source file not found: {}", old_path.string()));
  }
  std::error_code error;
  // A folder that exists already is no error here, so this covers both an old and a new
  // destination.
  std::filesystem::create_directories(new_destination, error);
  if (error) {
    return fail(fmt::format("Failed to create destination directory: {}", os_error_message(error)));
  }
  // Runs before the record is touched: if the target is occupied or the move fails, the record
  // still names the folder where the file lies.
  if (auto moved = move_file_no_replace(old_path, new_path); !moved) {
    return fail(fmt::format("Failed to move file: {}", moved.error()));
  }

  // The core is asked for again, since the first one was let go with its block.
  VELMORA_TRY(core, lock_core(*state));
  Persistence& store = *core->download_manager->pool();
  VELMORA_CHECK(found_row(update_download_destination(store, id, new_destination), id));
  // Read back after the write, so the event carries the record as stored, new folder included.
  VELMORA_TRY(saved, load_download(*core, id));
  core->event_tx.send(events::DownloadUpdated{std::move(saved)});
  return null_answer();
}

CommandResult delete_download(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(id_text, args.required("id", read_string));
  VELMORA_TRY(delete_file, args.required("delete_file", read_bool));
  VELMORA_TRY(id, parse_id(id_text));
  VELMORA_TRY(core, lock_core(*state));
  return status_answer(core->delete_download(id, delete_file));
}

CommandResult clear_all_downloads(const CommandCall& call) {
  VELMORA_TRY(core, state_and_core(call));
  Persistence& store = *core->download_manager->pool();
  auto downloads = store.get_all_downloads();
  if (!downloads) return fail(core_error_message(downloads.error()));
  // Goes to the store record by record and not through Core::delete_download. The first failure
  // ends the loop, and records deleted before it stay deleted.
  for (const Download& download : downloads.value()) {
    if (auto deleted = store.delete_download_record(download.id); !deleted) {
      return fail(core_error_message(deleted.error()));
    }
  }
  return null_answer();
}

}  // namespace velmora::commands
