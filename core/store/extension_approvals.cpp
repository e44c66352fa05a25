/*
 * Reads and writes rows of one SQLite table over a connection acquired from the store for the
 * call. Listing steps through the query and hands each row to approval_from_row, which turns
 * columns into typed fields with RowReader and time_from; saving binds the fields to a single
 * upsert. Failures come back as error values, and exceptions thrown inside the try blocks become
 * database errors.
 */
#include "core/store/extension_approvals.hpp"

#include <exception>
#include <utility>

#include "core/store/row_reader.hpp"

namespace velmora {

namespace {

constexpr const char* list_sql = "SELECT * FROM extension_approvals ORDER BY origin ASC";

// On a conflict, excluded holds the values of the rejected insert, so asked_at is overwritten too:
// a caller that wants to keep the first asking time must pass it in again.
constexpr const char* save_sql =
    "INSERT INTO extension_approvals (origin, browser, allowed, decided_at, asked_at)\n"
    "VALUES (?, ?, ?, ?, ?)\n"
    "ON CONFLICT(origin) DO UPDATE SET\n"
    "browser = excluded.browser,\n"
    "allowed = excluded.allowed,\n"
    "decided_at = excluded.decided_at,\n"
    "asked_at = excluded.asked_at";

CoreResult<UtcTime> time_from(const RowReader& reader, const char* column,
                              const std::string& text) {
  const auto time = parse_rfc3339(text);
  if (!time) return fail(reader.damaged(column, "is not an RFC 3339 time: \"" + text + "\""));
  return *time;
}

CoreResult<ExtensionApproval> approval_from_row(SQLite::Statement& row) {
  const RowReader reader(row, "extension_approvals");
  ExtensionApproval approval;
  auto origin = reader.text("origin");
  if (!origin) return fail(std::move(origin).error());
  approval.origin = std::move(origin).value();
  auto browser = reader.text("browser");
  if (!browser) return fail(std::move(browser).error());
  approval.browser = std::move(browser).value();
  auto allowed = reader.integer("allowed");
  if (!allowed) return fail(std::move(allowed).error());
  // Any nonzero integer counts as allowed: 1 and 2 both read as true, 0 as false.
  approval.allowed = *allowed != 0;
  auto decided_at = reader.text("decided_at");
  if (!decided_at) return fail(std::move(decided_at).error());
  auto decided = time_from(reader, "decided_at", *decided_at);
  if (!decided) return fail(std::move(decided).error());
  approval.decided_at = *decided;
  auto asked_at = reader.optional_text("asked_at");
  if (!asked_at) return fail(std::move(asked_at).error());
  // A row without asked_at takes the decision time instead; saving that approval again writes this
  // time into the column.
  approval.asked_at = approval.decided_at;
  if (*asked_at) {
    auto asked = time_from(reader, "asked_at", **asked_at);
    if (!asked) return fail(std::move(asked).error());
    approval.asked_at = *asked;
  }
  return approval;
}

}  // namespace

CoreResult<std::vector<ExtensionApproval>> list_extension_approvals(Persistence& store) {
  std::vector<ExtensionApproval> approvals;
  auto connection = store.acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    auto query = connection->prepare(list_sql);
    while (query->executeStep()) {
      auto approval = approval_from_row(*query);
      // One damaged row fails the whole list; the approvals already read are dropped, not returned
      // as a partial answer.
      if (!approval) return fail(std::move(approval).error());
      approvals.push_back(std::move(approval).value());
    }
  } catch (const std::exception& error) {
    return fail(CoreError::database(error.what()));
  }
  return approvals;
}

CoreStatus save_extension_approval(Persistence& store, const ExtensionApproval& approval) {
  auto connection = store.acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    auto upsert = connection->prepare(save_sql);
    // Parameter indexes start at 1 and follow the column order in save_sql, so the two must change
    // together.
    upsert->bind(1, approval.origin);
    upsert->bind(2, approval.browser);
    upsert->bind(3, static_cast<std::int64_t>(approval.allowed ? 1 : 0));
    upsert->bind(4, store_time_text(approval.decided_at));
    upsert->bind(5, store_time_text(approval.asked_at));
    upsert->exec();
  } catch (const std::exception& error) {
    return fail(CoreError::database(error.what()));
  }
  return Unit{};
}

}  // namespace velmora
