#pragma once

// Turning the joined stream into MP4 with ffmpeg, when ffmpeg is installed.
// ffmpeg reads the scratch folder's joined stream and writes the scratch
// folder's remux output; the pipeline moves the result into the download
// folder only after it succeeded, so its input is never its output (a name
// that already ends in ".mp4") and a failed run never leaves a broken file
// under the final name.
//
// ffmpeg is told what it reads and may open nothing but local files: left
// to guess, it would take a joined "segment" that is really a playlist for
// one and copy whatever local file that playlist names into the output.
// Paths are handed over absolute, so no name is ever read as an option or a
// protocol.

#include <filesystem>
#include <string>
#include <vector>

#include "core/media/media_protocol.hpp"
#include "core/media/media_scratch.hpp"
#include "core/media/process_spawner.hpp"

namespace velmora {

// "X.ts" -> "X.mp4"; a name without an extension gets ".mp4" appended.
std::filesystem::path mp4_path_for(const std::filesystem::path& output);

// ffmpeg's demuxer for the joined stream: "mpegts" for HLS, the ISO media
// (fragmented MP4) demuxer "mp4" for DASH and a direct file.
const char* remux_input_format(MediaProtocol protocol);

// ffmpeg -y -protocol_whitelist file -f <format> -i <input> -c copy
//        -movflags +faststart <target>
// With a separate audio file, that is read as a second input of the same
// format and the output takes the picture of the first and the sound of the
// second: ... -i <input> -f <format> -i <audio> -map 0:v -map 1:a -c copy ...
std::vector<std::string> ffmpeg_remux_command(MediaProtocol protocol,
                                              const std::filesystem::path& input,
                                              const std::filesystem::path& target,
                                              const std::filesystem::path& audio = {});

enum class RemuxOutcome {
  remuxed,      // the scratch folder's kRemuxOutputName holds the MP4
  failed,       // ffmpeg ended otherwise than with code 0
  unavailable,  // ffmpeg could not be started or awaited
};

struct RemuxResult {
  RemuxOutcome outcome = RemuxOutcome::failed;
  // Why the separate audio handed in is not in what is kept (one of the
  // Download::saved_without_sound texts); null when it is, or there was none.
  const char* sound_left_out = nullptr;
};

// Runs ffmpeg on the scratch folder's kJoinedStreamName (and, with
// `with_audio`, its kJoinedAudioName) into its kRemuxOutputName (created
// afresh first) and logs the outcome. The joined stream is never touched; a
// failed run's output is removed. A join with the audio that fails is run
// again on the picture alone.
RemuxResult remux_in_scratch(const ProcessSpawner& spawner, MediaProtocol protocol,
                             const ScratchFolder& scratch, bool with_audio = false);

}  // namespace velmora
