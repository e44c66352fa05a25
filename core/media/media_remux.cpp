#include "core/media/media_remux.hpp"

#include <system_error>

#include "core/media/media_fetch.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/filename.hpp"

namespace velmora {
namespace {

std::filesystem::path absolute_or_same(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute;
}

// The longest prefix of at most `max_bytes` that does not split a UTF-8
// sequence.
std::string cut_bytes(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::filesystem::path mp4_path_for(const std::filesystem::path& output) {
  const std::string name = output.filename().string();
  const std::size_t dot = name.rfind('.');
  std::filesystem::path mp4 = output;
  if (dot == std::string::npos || dot == 0) {
    mp4 += ".mp4";
  } else {
    mp4.replace_filename(name.substr(0, dot) + ".mp4");
  }
  return mp4;
}

std::filesystem::path remux_temp_path(const std::filesystem::path& output) {
  const std::string name = cut_bytes(output.filename().string(), kMaxFilenameBytes);
  return output.parent_path() / (".velmora_remux_" + name + ".mp4");
}

std::vector<std::string> ffmpeg_remux_command(const std::filesystem::path& input,
                                              const std::filesystem::path& target) {
  return {"ffmpeg", "-y",        "-i",         input.string(), "-c",
          "copy",   "-movflags", "+faststart", target.string()};
}

RemuxResult remux_to_temp(const ProcessSpawner& spawner, const std::filesystem::path& output) {
  const auto log = log::logger(media_log_target);
  const std::filesystem::path input = absolute_or_same(output);
  RemuxResult result;
  result.temp = remux_temp_path(input);

  auto exit = spawner.run(ffmpeg_remux_command(input, result.temp));
  std::error_code ignored;
  if (!exit) {
    log->debug("ffmpeg not available ({}), keeping .ts file", exit.error());
    std::filesystem::remove(result.temp, ignored);
    result.outcome = RemuxOutcome::unavailable;
    return result;
  }
  if (exit->code != 0) {
    log->warn("ffmpeg remux failed with exit code {}, keeping .ts",
              exit->code ? fmt::format("Some({})", *exit->code) : std::string("None"));
    std::filesystem::remove(result.temp, ignored);
    result.outcome = RemuxOutcome::failed;
    return result;
  }
  result.outcome = RemuxOutcome::remuxed;
  return result;
}

}  // namespace velmora
