/*
 * Repackages the joined streams of a scratch folder into one MP4 by running ffmpeg, copying the
 * streams without re-encoding. remux_in_scratch() prepares an empty output, runs the command built
 * by ffmpeg_remux_command() and maps the exit to an outcome. The joined streams are left in place
 * whatever happens, so the caller can still fall back on them.
 */
#include "core/media/media_remux.hpp"

#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/media/media_fetch.hpp"
#include "core/runtime/log.hpp"
#include "types/download.hpp"

namespace velmora {
namespace {

// std::filesystem::absolute answers an empty path on error; the path as given is used then.
std::filesystem::path absolute_or_same(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute;
}

}  // namespace

std::filesystem::path mp4_path_for(const std::filesystem::path& output) {
  const std::string name = output.filename().string();
  const std::size_t dot = name.rfind('.');
  std::filesystem::path mp4 = output;
  // A leading dot is no extension: ".ts" becomes ".ts.mp4" and "clip" becomes "clip.mp4", while
  // "a.b.ts" becomes "a.b.mp4".
  if (dot == std::string::npos || dot == 0) {
    mp4 += ".mp4";
  } else {
    mp4.replace_filename(name.substr(0, dot) + ".mp4");
  }
  return mp4;
}

const char* remux_input_format(MediaProtocol protocol) {
  return protocol == MediaProtocol::hls ? "mpegts" : "mp4";
}

// Order matters to ffmpeg: options before an "-i" apply to that input, those after the last input
// to the output. "-y" is needed because the output file already exists when ffmpeg starts.
std::vector<std::string> ffmpeg_remux_command(MediaProtocol protocol,
                                              const std::filesystem::path& input,
                                              const std::filesystem::path& target,
                                              const std::filesystem::path& audio) {
  const char* format = remux_input_format(protocol);
  std::vector<std::string> command{"ffmpeg", "-y", "-protocol_whitelist", "file", "-f",
                                   format,   "-i", input.string()};
  if (!audio.empty()) {
    // Takes only video from the first input and only audio from the second.
    command.insert(command.end(),
                   {"-f", format, "-i", audio.string(), "-map", "0:v", "-map", "1:a"});
  }
  command.insert(command.end(), {"-c", "copy", "-movflags", "+faststart", target.string()});
  return command;
}

namespace {

std::string exit_code_text(const std::optional<int>& code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

}  // namespace

RemuxResult remux_in_scratch(const ProcessSpawner& spawner, MediaProtocol protocol,
                             const ScratchFolder& scratch, bool with_audio) {
  const auto log = log::logger(media_log_target);
  // ffmpeg overwrites its output in place: a fresh empty file of ours there
  // means it never writes through anything planted at the name.
  if (auto created = scratch.create_fresh(kRemuxOutputName); !created) {
    log->warn("Could not prepare the remux ({}), keeping .ts", core_error_message(created.error()));
    return {RemuxOutcome::failed, with_audio ? kSoundJoinFailed : nullptr};
  }
  // An absolute path starts with a slash, so ffmpeg cannot take it for an option.
  const std::filesystem::path folder = absolute_or_same(scratch.path());
  auto exit = spawner.run(
      ffmpeg_remux_command(protocol, folder / kJoinedStreamName, folder / kRemuxOutputName,
                           with_audio ? folder / kJoinedAudioName : std::filesystem::path()));
  if (!exit) {
    log->debug("ffmpeg not available ({}), keeping .ts file", exit.error());
    if (with_audio) {
      log->warn(
          "ffmpeg is not available: the separate audio cannot be joined, keeping the "
          "picture without sound");
    }
    // Drops the empty file created above.
    scratch.remove(kRemuxOutputName);
    return {RemuxOutcome::unavailable, with_audio ? kSoundNoFfmpeg : nullptr};
  }
  if (exit->code != 0 && with_audio) {
    // A sound ffmpeg cannot read (or a "picture" without one) must not cost
    // the picture its MP4: it is remuxed alone, as a stream without
    // separate audio is.
    log->warn("ffmpeg could not join the separate audio (exit code {}), remuxing the picture alone",
              exit_code_text(exit->code));
    // Goes one level deep at most, as the inner call has no audio; it also creates the output
    // afresh over whatever the failed join wrote.
    RemuxResult alone = remux_in_scratch(spawner, protocol, scratch, false);
    // Set whatever the inner outcome, since that call knows nothing of the missing sound.
    alone.sound_left_out = kSoundJoinFailed;
    return alone;
  }
  // An exit without a code compares unequal to 0 and so counts as a failure too.
  if (exit->code != 0) {
    log->warn("ffmpeg remux failed with exit code {}, keeping .ts", exit_code_text(exit->code));
    scratch.remove(kRemuxOutputName);
    return {RemuxOutcome::failed};
  }
  if (with_audio) log->info("Joined the separate audio into the MP4");
  return {RemuxOutcome::remuxed};
}

}  // namespace velmora
