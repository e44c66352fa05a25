#pragma once

// Turning the joined transport stream into MP4 with ffmpeg, when ffmpeg is
// installed. ffmpeg writes into a temporary sibling that is renamed into
// place only after it succeeded, so its input is never its output (a name
// that already ends in ".mp4") and a failed run never leaves a broken file
// under the final name. Paths are handed over absolute, so a file name
// that begins with "-" or looks like "proto:" is never read as an option or
// a protocol.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/media/process_spawner.hpp"

namespace velmora {

// "X.ts" -> "X.mp4"; a name without an extension gets ".mp4" appended.
std::filesystem::path mp4_path_for(const std::filesystem::path& output);

// The hidden sibling ffmpeg writes: ".velmora_remux_<name>.mp4" in the
// output's folder (its name cut to fit a directory entry).
std::filesystem::path remux_temp_path(const std::filesystem::path& output);

// ffmpeg -y -i <input> -c copy -movflags +faststart <target>
std::vector<std::string> ffmpeg_remux_command(const std::filesystem::path& input,
                                              const std::filesystem::path& target);

enum class RemuxOutcome {
  remuxed,      // the temporary sibling holds the MP4
  failed,       // ffmpeg ended otherwise than with code 0; sibling removed
  unavailable,  // ffmpeg could not be started or awaited
};

struct RemuxResult {
  RemuxOutcome outcome = RemuxOutcome::unavailable;
  std::filesystem::path temp;
};

// Runs ffmpeg on `output` (made absolute) into remux_temp_path(output) and
// logs the outcome. The joined file is never touched.
RemuxResult remux_to_temp(const ProcessSpawner& spawner, const std::filesystem::path& output);

}  // namespace velmora
