#pragma once

// Putting a verified package in place of the running executable, and the
// trial that brings the old one back when the new one never reaches the
// page.
//
// Install: the package (the gzipped executable) is unpacked into a
// temporary file beside the executable (0755, synced), which must answer
// "--version" with the offered version; then the current file is
// hard-linked as "<exe>.old" and the new file renamed over the path, and a
// trial marker "<exe>.trial" is left beside them.
//
// Trial: the first start after an install marks the trial as started and
// has 60 s to reach the page, which ends the trial. A start that finds a
// trial already started (the one before never got there) restores
// "<exe>.old" and relaunches it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/desktop/update/version_probe.hpp"
#include "types/result.hpp"

namespace velmora {

// Largest executable a package may unpack to.
inline constexpr std::size_t max_unpacked_executable = 512u * 1024 * 1024;

Result<std::string, std::string> gunzip(std::string_view packed, std::size_t limit);

Status<std::string> install_executable(const std::filesystem::path& executable,
                                       std::string_view package_gz, std::string_view version,
                                       const VersionProbe& probe);

std::filesystem::path previous_executable(const std::filesystem::path& executable);
std::filesystem::path trial_marker(const std::filesystem::path& executable);

enum class TrialStart {
  none,        // no update on trial
  on_trial,    // this start must reach the page in time
  rolled_back  // the old executable is back: relaunch it
};

// Called once at start, before anything else of the program runs.
TrialStart begin_trial_start(const std::filesystem::path& executable);
// The page was reached: the new executable stays.
void end_trial(const std::filesystem::path& executable);
// Brings "<exe>.old" back over the executable and removes the marker.
Status<std::string> roll_back_update(const std::filesystem::path& executable);

// True when the user cannot replace the executable: it or its folder is
// not writable (a package manager's install).
bool is_system_install(const std::filesystem::path& executable);

}  // namespace velmora
