/*
 * Changes single columns with UPDATE statements that share one helper: execute() takes a
 * connection, binds two text parameters and gives back the number of rows changed. The functions
 * for one download pass that number through changed_one(), while move_queue_downloads() returns it
 * as a count.
 */
#include "core/store/download_columns.hpp"

#include <SQLiteCpp/Statement.h>

#include <exception>
#include <string>
#include <utility>

#include "core/store/download_row.hpp"

namespace velmora {

namespace {

// Runs `sql` with its two text parameters; null for a missing first one.
CoreResult<int> execute(Persistence& store, const char* sql,
                        const std::optional<std::string>& first, const std::string& second) {
  auto connection = store.acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    auto statement = connection->prepare(sql);
    if (first) {
      statement->bind(1, *first);
    } else {
      statement->bind(1);
    }
    statement->bind(2, second);
    return statement->exec();
  } catch (const std::exception& failure) {
    return fail(CoreError::database(failure.what()));
  }
}

// SQLite counts the rows an UPDATE matched, even when the new value equals the old one. Setting a
// category a download already has therefore still answers true; false means that no row had the
// id.
CoreResult<bool> changed_one(CoreResult<int> changed) {
  if (!changed) return fail(std::move(changed).error());
  return changed.value() > 0;
}

}  // namespace

CoreResult<bool> update_download_category(Persistence& store, const Uuid& id,
                                          const std::optional<Uuid>& category_id) {
  std::optional<std::string> text;
  // Without a category the text stays empty and execute() binds NULL, which clears the column.
  if (category_id) text = uuid_text(*category_id);
  return changed_one(
      execute(store, "UPDATE downloads SET category_id = ? WHERE id = ?", text, uuid_text(id)));
}

CoreResult<bool> update_download_destination(Persistence& store, const Uuid& id,
                                             const std::filesystem::path& destination) {
  // This is the same conversion the full save applies, so both ways of writing a folder store the
  // same text.
  return changed_one(execute(store, "UPDATE downloads SET destination = ? WHERE id = ?",
                             lossy_utf8(destination.native()), uuid_text(id)));
}

CoreResult<bool> update_download_queue(Persistence& store, const Uuid& id, const Uuid& queue_id) {
  return changed_one(execute(store, "UPDATE downloads SET queue_id = ? WHERE id = ?",
                             uuid_text(queue_id), uuid_text(id)));
}

// When both queues are the same, the rows keep their queue but are still counted.
CoreResult<std::size_t> move_queue_downloads(Persistence& store, const Uuid& from, const Uuid& to) {
  auto changed = execute(store, "UPDATE downloads SET queue_id = ? WHERE queue_id = ?",
                         uuid_text(to), uuid_text(from));
  if (!changed) return fail(std::move(changed).error());
  return static_cast<std::size_t>(changed.value());
}

}  // namespace velmora
