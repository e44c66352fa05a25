#pragma once

// Typed reads of one result row. SQLite keeps whatever storage class was
// written, and SQLiteCpp would quietly turn text into 0: these reads check
// the class and name the column when it is not what the schema promises, so
// a damaged row is reported instead of read as an invented value.
//
// Columns are given by name, or as a `ColumnRef` found once per query: a
// list of many rows should not look every name up again on every row.

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "types/core_error.hpp"

namespace velmora {

// A column of a query's result: its name and its position (-1 when the
// result has no such column).
struct ColumnRef {
  const char* name;
  int index;
};

// Finds the column once; the reads below report a missing one.
ColumnRef find_column(const SQLite::Statement& query, const char* name);

class RowReader {
 public:
  // `table` only names the row's origin in error texts.
  RowReader(SQLite::Statement& row, std::string_view table) : row_(row), table_(table) {}

  // The column's storage class: SQLite::INTEGER, FLOAT, TEXT, BLOB or Null;
  // UnknownError when the row has no such column.
  CoreResult<int> type(ColumnRef column) const;

  CoreResult<std::string> text(ColumnRef column) const;
  CoreResult<std::optional<std::string>> optional_text(ColumnRef column) const;
  CoreResult<std::int64_t> integer(ColumnRef column) const;
  CoreResult<std::optional<std::int64_t>> optional_integer(ColumnRef column) const;
  // The column as text when it holds text; nullopt for any other class.
  CoreResult<std::optional<std::string>> text_if_text(ColumnRef column) const;

  // The same reads by name, for rows read one at a time.
  CoreResult<std::string> text(const char* column) const { return text(find(column)); }
  CoreResult<std::optional<std::string>> optional_text(const char* column) const {
    return optional_text(find(column));
  }
  CoreResult<std::int64_t> integer(const char* column) const { return integer(find(column)); }
  CoreResult<std::optional<std::int64_t>> optional_integer(const char* column) const {
    return optional_integer(find(column));
  }
  CoreResult<std::optional<std::string>> text_if_text(const char* column) const {
    return text_if_text(find(column));
  }

  // UnknownError "<table>.<column> <what>".
  CoreError damaged(const char* column, std::string_view what) const;

 private:
  ColumnRef find(const char* column) const { return find_column(row_, column); }
  CoreError wrong_class(const char* column, int type, std::string_view expected) const;

  SQLite::Statement& row_;
  std::string_view table_;
};

// Unsigned 64-bit values are stored as signed integers with the same bits.
inline std::int64_t stored_u64(std::uint64_t value) {
  return static_cast<std::int64_t>(value);
}
inline std::uint64_t read_u64(std::int64_t stored) {
  return static_cast<std::uint64_t>(stored);
}

inline void bind_optional_u64(SQLite::Statement& statement, int index,
                              const std::optional<std::uint64_t>& value) {
  if (value) {
    statement.bind(index, stored_u64(*value));
  } else {
    statement.bind(index);
  }
}

// An absent text is bound as NULL, never as the empty text.
inline void bind_optional_text(SQLite::Statement& statement, int index,
                               const std::optional<std::string>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    statement.bind(index);
  }
}

}  // namespace velmora
