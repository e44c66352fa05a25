#pragma once

// The whole schema of the database file. There is no version number: the
// same idempotent steps run at every start and bring an older file up to
// date.

#include <array>
#include <string_view>

namespace velmora {

// Tables in dependency order, then their indexes; one multi-statement text.
extern const std::string_view schema_creation_batch;

// Run one by one after the batch; each fails harmlessly once applied, so
// their outcome is ignored.
extern const std::array<std::string_view, 12> schema_upgrade_statements;

}  // namespace velmora
