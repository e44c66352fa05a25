/*
 * Reads and writes login records as rows of one table, while the password may sit in the store's
 * keyring under the text of the record's id. Listing runs list_credential_rows(), which converts
 * rows through site_credential_from_row(), and list_credentials() then fills in the passwords with
 * credential_password(). None of these functions holds a pooled connection while it calls the
 * keyring: saving places the secret before taking one, and listing and deleting call the keyring
 * after giving theirs back. Exceptions from SQLite are turned into returned errors.
 */
#include "core/store/credentials.hpp"

#include <SQLiteCpp/Column.h>

#include <exception>
#include <string>
#include <utility>

#include "core/store/row_reader.hpp"

namespace velmora {

namespace {

constexpr const char* list_credentials_sql = "SELECT * FROM site_credentials ORDER BY domain ASC";

constexpr const char* save_credential_sql =
    "INSERT INTO site_credentials (\n"
    "id, domain, protocol, username, password, enabled,\n"
    "created_at, last_used_at, notes\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "domain = excluded.domain,\n"
    "protocol = excluded.protocol,\n"
    "username = excluded.username,\n"
    "password = excluded.password,\n"
    "enabled = excluded.enabled,\n"
    "last_used_at = excluded.last_used_at,\n"
    "notes = excluded.notes";

constexpr const char* touch_credential_sql =
    "UPDATE site_credentials SET last_used_at = ? WHERE id = ?";

constexpr const char* delete_credential_sql = "DELETE FROM site_credentials WHERE id = ?";

}  // namespace

SecretLookup credential_password(Persistence& store, const SiteCredential& row) {
  // The column is tested first, so a row that carries its own password costs no keyring call. The
  // entry name must be the same uuid_text() form that saving and deleting use.
  if (!row.password.empty()) return SecretLookup::found(row.password);
  return store.read_secret(uuid_text(row.id));
}

// Fields are read one after another and the first failure ends the conversion, so a half-filled
// credential is not returned.
CoreResult<SiteCredential> site_credential_from_row(SQLite::Statement& row) {
  const RowReader reader(row, "site_credentials");
  SiteCredential credential;

  auto id = reader.text("id");
  if (!id) return fail(std::move(id).error());
  const auto parsed_id = parse_uuid(*id);
  if (!parsed_id) return fail(reader.damaged("id", "is not a UUID: \"" + *id + "\""));
  credential.id = *parsed_id;

  struct TextField {
    const char* column;
    std::string* target;
  };
  // The pointers lead into the local credential above, which stays in place until the loop has
  // filled it.
  const TextField texts[] = {{"domain", &credential.domain},
                             {"protocol", &credential.protocol},
                             {"username", &credential.username},
                             {"password", &credential.password}};
  for (const auto& field : texts) {
    auto value = reader.text(field.column);
    if (!value) return fail(std::move(value).error());
    *field.target = std::move(value).value();
  }

  auto enabled = reader.integer("enabled");
  if (!enabled) return fail(std::move(enabled).error());
  // Any non-zero integer counts as enabled, not just the 1 that save_credential() writes.
  credential.enabled = *enabled != 0;

  auto created_at = reader.text("created_at");
  if (!created_at) return fail(std::move(created_at).error());
  const auto created = parse_rfc3339(*created_at);
  if (!created) {
    return fail(reader.damaged("created_at", "is not an RFC 3339 time: \"" + *created_at + "\""));
  }
  credential.created_at = *created;

  // Whatever does not read as a time counts as never used.
  auto last_used_at = reader.text_if_text("last_used_at");
  // There are two layers here: the outer result carries a read error and fails the row, while an
  // empty inner optional leaves last_used_at unset.
  if (!last_used_at) return fail(std::move(last_used_at).error());
  if (*last_used_at) credential.last_used_at = parse_rfc3339(**last_used_at);

  auto notes = reader.optional_text("notes");
  if (!notes) return fail(std::move(notes).error());
  credential.notes = std::move(notes).value();
  return credential;
}

CoreResult<std::vector<SiteCredential>> list_credentials(Persistence& store) {
  auto credentials = list_credential_rows(store);
  if (!credentials) return fail(std::move(credentials).error());
  // After the connection went back: a slow keyring must not hold it. An
  // unanswered keyring shows as no password, and the store remembers not
  // to take that for the truth when the record comes back in a save.
  for (auto& credential : credentials.value()) {
    credential.password = credential_password(store, credential).secret().value_or(std::string());
  }
  return credentials;
}

CoreResult<std::vector<SiteCredential>> list_credential_rows(Persistence& store) {
  std::vector<SiteCredential> credentials;
  {
    // The connection lives in this inner block, so it goes back to the store before the finished
    // list is returned. The query is declared after it and is therefore destroyed first.
    auto connection = store.acquire();
    if (!connection) return fail(std::move(connection).error());
    try {
      auto query = connection->prepare(list_credentials_sql);
      while (query->executeStep()) {
        auto credential = site_credential_from_row(*query);
        // Returning here also discards the rows already collected, so the caller gets the whole
        // list or an error.
        if (!credential) return fail(std::move(credential).error());
        credentials.push_back(std::move(credential).value());
      }
    } catch (const std::exception& error) {
      return fail(CoreError::database(error.what()));
    }
  }
  return credentials;
}

CoreResult<SiteCredential> save_credential(Persistence& store, const SiteCredential& credential) {
  const std::string item = uuid_text(credential.id);
  // The keyring is asked before a connection is taken, so a slow answer holds up no other user of
  // the store. What place_secret() hands back goes into the column, and nothing handed back
  // becomes an empty column. A record without a password is passed on as nullopt, which keeps it
  // apart from a real, empty-looking secret.
  const std::string column_password =
      store
          .place_secret(item, credential.password.empty()
                                  ? std::nullopt
                                  : std::optional<std::string>(credential.password))
          .value_or(std::string());

  auto connection = store.acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    auto upsert = connection->prepare(save_credential_sql);
    upsert->bind(1, item);
    upsert->bind(2, credential.domain);
    upsert->bind(3, credential.protocol);
    upsert->bind(4, credential.username);
    upsert->bind(5, column_password);
    upsert->bind(6, static_cast<std::int64_t>(credential.enabled ? 1 : 0));
    upsert->bind(7, store_time_text(credential.created_at));
    bind_optional_text(*upsert, 8,
                       credential.last_used_at
                           ? std::optional<std::string>(store_time_text(*credential.last_used_at))
                           : std::nullopt);
    bind_optional_text(*upsert, 9, credential.notes);
    upsert->exec();
  } catch (const std::exception& error) {
    return fail(CoreError::database(error.what()));
  }
  return credential;
}

CoreStatus touch_credential_at(Persistence& store, const Uuid& id, UtcTime now) {
  auto connection = store.acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    auto update = connection->prepare(touch_credential_sql);
    update->bind(1, store_time_text(now));
    update->bind(2, uuid_text(id));
    // The number of changed rows is not looked at, which is why an unknown id ends in success.
    update->exec();
  } catch (const std::exception& error) {
    return fail(CoreError::database(error.what()));
  }
  return Unit{};
}

TaskCompletion touch_credential(std::shared_ptr<Persistence> store, const Uuid& id) {
  // The task owns a share of the store and a copy of the id, so both outlive this call. The stop
  // token is unnamed because the single update does not check for a stop.
  Task task("touch_credential", [store = std::move(store), id](std::stop_token) {
    (void)touch_credential_at(*store, id, utc_now());
  });
  // The completion is taken while this function still has the task, before release() lets go of
  // it.
  TaskCompletion completion = task.completion();
  task.release();
  return completion;
}

CoreStatus delete_credential_record(Persistence& store, const Uuid& id) {
  const std::string item = uuid_text(id);
  {
    auto connection = store.acquire();
    // Leaving here, or on a failed delete below, keeps the keyring entry, so a row that is still
    // stored does not lose its password.
    if (!connection) return fail(std::move(connection).error());
    try {
      auto remove = connection->prepare(delete_credential_sql);
      remove->bind(1, item);
      remove->exec();
    } catch (const std::exception& error) {
      return fail(CoreError::database(error.what()));
    }
  }
  store.secrets().remove(item);
  return Unit{};
}

}  // namespace velmora
