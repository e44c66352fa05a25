#pragma once

// The store's operations on the `site_credentials` table.
//
// Passwords at rest: when the store's keyring takes a password, the row's
// `password` column is left empty and the keyring entry (named after the
// credential id) holds it; otherwise the column holds it. A non-empty column
// is therefore always the newest password: a save only leaves one there when
// the keyring did not take it. Rows written before a keyring existed keep
// working and move into the keyring at their next save.

#include <SQLiteCpp/Statement.h>

#include <memory>
#include <vector>

#include "core/runtime/task.hpp"
#include "core/store/persistence.hpp"
#include "types/core_error.hpp"
#include "types/site_credential.hpp"
#include "types/time_text.hpp"
#include "types/uuid.hpp"

namespace velmora {

// Every credential in `domain` order (byte order: "*." entries first, upper
// case before lower case), passwords filled in. One bad row fails the list.
// A password the keyring did not answer for reads as empty (and a later save
// of that record without a password keeps the keyring's entry).
CoreResult<std::vector<SiteCredential>> list_credentials(Persistence& store);

// The same list with the `password` column as stored: no keyring is asked.
CoreResult<std::vector<SiteCredential>> list_credential_rows(Persistence& store);

// The password a row from list_credential_rows stands for: its column when
// that holds one, else the keyring's answer (bounded in time; unknown when
// the keyring did not answer).
SecretLookup credential_password(Persistence& store, const SiteCredential& row);

// Inserts, or replaces every column but `created_at` of the row with that
// id. Hands back the record as given.
CoreResult<SiteCredential> save_credential(Persistence& store, const SiteCredential& credential);

// Records that the credential was used at `now`. An id not stored changes
// nothing and is no error.
CoreStatus touch_credential_at(Persistence& store, const Uuid& id, UtcTime now);

// Records the use at the current time on a task of its own that nobody
// waits for; its outcome is dropped. The completion is for tests.
TaskCompletion touch_credential(std::shared_ptr<Persistence> store, const Uuid& id);

// Removes the row and its keyring entry; an id not stored is no error.
CoreStatus delete_credential_record(Persistence& store, const Uuid& id);

// The row as stored, the `password` column as it is (see above).
// UnknownError for an id that is not a UUID, a `created_at` that is not an
// RFC 3339 time, or a column of the wrong type.
CoreResult<SiteCredential> site_credential_from_row(SQLite::Statement& row);

}  // namespace velmora
