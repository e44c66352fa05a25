#include "core/store/persistence.hpp"

#include <SQLiteCpp/Exception.h>

#include <exception>
#include <utility>

#include "core/runtime/log.hpp"
#include "core/store/private_paths.hpp"
#include "core/store/schema.hpp"

namespace velmora {

CoreResult<std::shared_ptr<Persistence>> Persistence::open(const std::filesystem::path& data_dir,
                                                           std::shared_ptr<SecretStore> secrets,
                                                           PersistenceOptions options) {
  if (auto made = ensure_private_dir(data_dir); !made) return fail(std::move(made).error());
  // Created here rather than by SQLite so that it never exists with a wider
  // mode; SQLite gives its journal the database file's mode.
  if (auto made = ensure_private_file(data_dir / database_file_name); !made) {
    return fail(CoreError::database(std::move(made).error().text));
  }

  if (!secrets) secrets = make_null_secret_store();

  auto store =
      std::make_shared<Persistence>(PrivateTag{}, data_dir, std::move(secrets), std::move(options));
  // The first connection is opened now, so that an unreadable file fails
  // start-up rather than the first query.
  {
    auto first = store->acquire();
    if (!first) return fail(std::move(first).error());
    // Readers never wait for a writer nor a writer for readers, and a
    // commit holds the write lock for an append to the log, not for a sync
    // of the database file: a thousand downloads writing their progress
    // keep the lock free for everyone else. A file that cannot take it (a
    // read-only one) keeps its rollback journal and fails its writes as
    // before.
    (void)first->db().tryExec("PRAGMA journal_mode = WAL");
  }
  if (auto migrated = store->run_migrations(); !migrated) return fail(std::move(migrated).error());
  if (!store->secrets().available()) {
    log::logger(persistence_log_target)
        ->warn(
            "No keyring answered: passwords stay in the database, protected by its file mode "
            "0600");
  }
  return store;
}

Persistence::Persistence(PrivateTag, std::filesystem::path data_dir,
                         std::shared_ptr<SecretStore> secrets, PersistenceOptions options)
    : data_dir_(std::move(data_dir)),
      secrets_(std::move(secrets)),
      pool_(data_dir_ / database_file_name, std::move(options.pool)),
      progress_(pool_, options.progress_period),
      completions_([this](std::span<const CompletedSegment> rows) {
        return write_complete_segments(rows);
      }) {}

void Persistence::note_segment_progress(const Uuid& download_id, std::uint32_t index,
                                        std::uint64_t downloaded) {
  progress_.note_segment(download_id, index, downloaded);
}

void Persistence::note_download_progress(const Uuid& id, std::uint64_t downloaded,
                                         std::optional<std::uint64_t> total) {
  progress_.note_downloaded(id, downloaded, total);
}

bool Persistence::flush_progress() {
  return progress_.flush();
}

CoreResult<PooledConnection> Persistence::acquire() {
  return pool_.acquire();
}

SecretLookup Persistence::read_secret(const std::string& item) {
  SecretLookup lookup = secrets_->lookup(item);
  if (lookup.is_unknown()) {
    std::lock_guard lock(unread_mutex_);
    unread_secrets_.insert(item);
  }
  return lookup;
}

std::optional<std::string> Persistence::place_secret(const std::string& item,
                                                     const std::optional<std::string>& secret) {
  if (!secret) {
    {
      std::lock_guard lock(unread_mutex_);
      if (unread_secrets_.contains(item)) return std::nullopt;
    }
    secrets_->remove(item);
    return std::nullopt;
  }
  // A new secret replaces whatever was there, read or not.
  {
    std::lock_guard lock(unread_mutex_);
    unread_secrets_.erase(item);
  }
  if (secrets_->store(item, *secret)) {
    keyring_refused_ = false;
    return std::nullopt;
  }
  keyring_refused_ = true;
  log::logger(persistence_log_target)
      ->warn(
          "The keyring did not take the password of {}: it stays in the database, protected "
          "by its file mode 0600",
          item);
  // The row holds the truth now; an older entry must not outlive it.
  secrets_->remove(item);
  return secret;
}

bool Persistence::secrets_in_database() {
  return !secrets_->available() || keyring_refused_;
}

CoreStatus Persistence::run_migrations() {
  auto connection = acquire();
  if (!connection) return fail(std::move(connection).error());
  SQLite::Database& db = connection->db();
  try {
    db.exec(std::string(schema_creation_batch));
  } catch (const std::exception& error) {
    return fail(CoreError::database(error.what()));
  }
  // Each one fails once its change is in place; that is the normal case.
  for (const std::string_view statement : schema_upgrade_statements) {
    (void)db.tryExec(std::string(statement));
  }
  return Unit{};
}

}  // namespace velmora
