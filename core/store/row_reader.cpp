/*
 * Turns columns of an SQLite result row into typed values or errors. Each typed read first calls
 * `type`, which rejects a missing column, then compares the storage class, and fetches the value
 * only when the class fits. Mismatches go through `wrong_class` and `damaged`, so all these errors
 * share one wording.
 */
#include "core/store/row_reader.hpp"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>

#include <cstring>

namespace velmora {

namespace {

const char* class_name(int type) {
  // SQLiteCpp's class constants are not usable as case labels.
  if (type == SQLite::INTEGER) return "an integer";
  if (type == SQLite::FLOAT) return "a real number";
  if (type == SQLite::TEXT) return "text";
  if (type == SQLite::BLOB) return "a blob";
  // Reached for SQLite::Null, the one storage class not tested above.
  return "NULL";
}

}  // namespace

CoreError RowReader::damaged(const char* column, std::string_view what) const {
  return CoreError::unknown(fmt::format("{}.{} {}", table_, column, what));
}

// With table "downloads", a text value in `size` read by `integer` gives "downloads.size holds
// text, expected an integer".
CoreError RowReader::wrong_class(const char* column, int type, std::string_view expected) const {
  return damaged(column, fmt::format("holds {}, expected {}", class_name(type), expected));
}

// The comparison is case-sensitive and the first match wins when two result columns share a name.
// The returned ColumnRef keeps the `name` pointer itself, so that string must outlive it.
ColumnRef find_column(const SQLite::Statement& query, const char* name) {
  for (int i = 0; i < query.getColumnCount(); ++i) {
    if (std::strcmp(query.getColumnName(i), name) == 0) return ColumnRef{name, i};
  }
  return ColumnRef{name, -1};
}

CoreResult<int> RowReader::type(ColumnRef column) const {
  // This check must come before getColumn, since -1 is no valid position.
  if (column.index < 0) return fail(damaged(column.name, "is missing"));
  return row_.getColumn(column.index).getType();
}

CoreResult<std::string> RowReader::text(ColumnRef column) const {
  auto kind = type(column);
  if (!kind) return fail(std::move(kind).error());
  if (*kind != SQLite::TEXT) return fail(wrong_class(column.name, *kind, "text"));
  return row_.getColumn(column.index).getString();
}

CoreResult<std::optional<std::string>> RowReader::optional_text(ColumnRef column) const {
  auto kind = type(column);
  if (!kind) return fail(std::move(kind).error());
  // NULL is a successful read with an empty optional; a failed result is kept for a missing column
  // or a wrong class.
  if (*kind == SQLite::Null) return std::optional<std::string>{};
  if (*kind != SQLite::TEXT) return fail(wrong_class(column.name, *kind, "text or NULL"));
  return std::optional<std::string>{row_.getColumn(column.index).getString()};
}

CoreResult<std::int64_t> RowReader::integer(ColumnRef column) const {
  auto kind = type(column);
  if (!kind) return fail(std::move(kind).error());
  if (*kind != SQLite::INTEGER) return fail(wrong_class(column.name, *kind, "an integer"));
  return static_cast<std::int64_t>(row_.getColumn(column.index).getInt64());
}

CoreResult<std::optional<std::int64_t>> RowReader::optional_integer(ColumnRef column) const {
  auto kind = type(column);
  if (!kind) return fail(std::move(kind).error());
  if (*kind == SQLite::Null) return std::optional<std::int64_t>{};
  if (*kind != SQLite::INTEGER) {
    return fail(wrong_class(column.name, *kind, "an integer or NULL"));
  }
  return std::optional<std::int64_t>{row_.getColumn(column.index).getInt64()};
}

CoreResult<std::optional<std::string>> RowReader::text_if_text(ColumnRef column) const {
  auto kind = type(column);
  if (!kind) return fail(std::move(kind).error());
  // Here a number or blob counts as no text rather than damage; only a missing column fails.
  if (*kind != SQLite::TEXT) return std::optional<std::string>{};
  return std::optional<std::string>{row_.getColumn(column.index).getString()};
}

}  // namespace velmora
