#pragma once

// Runs a program with "--version" and reads the version it prints, so that
// a new executable proves it starts before it replaces the running one.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "types/result.hpp"

namespace velmora {

// The version a program answers; fails when it cannot start, exits with an
// error, prints nothing or outlives `bound`.
using VersionProbe = std::function<Result<std::string, std::string>(const std::filesystem::path&)>;

Result<std::string, std::string> probe_program_version(const std::filesystem::path& program,
                                                       std::chrono::milliseconds bound);

// What "--version" prints: the product name and the version, one line.
std::string version_line(std::string_view product_name, std::string_view version);

}  // namespace velmora
