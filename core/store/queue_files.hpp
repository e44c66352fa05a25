#pragma once

// Queues live outside the database: one pretty-printed JSON file per queue,
// "<data dir>/queues/<id>.json". The queue registry keeps them in memory,
// reads the files once at start-up and writes a queue's file whenever it
// creates or changes that queue.
//
// A save never leaves a half-written file: the text goes to
// "<id>.json.tmp" (a name the loader ignores), is flushed to disk and then
// renamed over the old file, so a crash leaves either the old or the new
// content whole.

#include <filesystem>
#include <vector>

#include "types/core_error.hpp"
#include "types/queue.hpp"
#include "types/uuid.hpp"

namespace velmora {

inline constexpr const char* queues_dir_name = "queues";

// "<data_dir>/queues/<id>.json"
std::filesystem::path queue_file_path(const std::filesystem::path& data_dir, const Uuid& id);

// Every readable queue file, in directory order. A missing `queues`
// directory gives no queues; a file that cannot be read or parsed is
// skipped. IoError when the directory cannot be listed.
CoreResult<std::vector<Queue>> load_queue_files(const std::filesystem::path& data_dir);

// Writes the queue's file, replacing any previous one. The `queues`
// directory must exist: IoError otherwise.
CoreStatus save_queue_file(const std::filesystem::path& data_dir, const Queue& queue);

// Removes the queue's file; a file that is already gone is no error.
CoreStatus delete_queue_file(const std::filesystem::path& data_dir, const Uuid& id);

}  // namespace velmora
