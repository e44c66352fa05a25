#include "core/transfer/whole_answer.hpp"

#include <system_error>

#include "core/runtime/log.hpp"
#include "core/transfer/download_task.hpp"
#include "core/transfer/part_files.hpp"
#include "core/transfer/range_note.hpp"

namespace velmora {
namespace {

std::shared_ptr<spdlog::logger> task_log() {
  return log::logger(download_task_log_target);
}

}  // namespace

void remove_segment_parts(const DownloadTask& task) {
  for (const Segment& segment : task.download.segments) {
    std::error_code ignored;
    std::filesystem::remove(part_file_path(task.scratch_dir, task.download.id, segment.index),
                            ignored);
  }
}

CoreResult<WholeAnswerTarget> go_on_as_one_segment(DownloadTask& task, const WholeAnswer& answer,
                                                   KeptValidator& validator) {
  Download& download = task.download;
  remove_segment_parts(task);
  // This answer's version is the one the bytes are of from now on.
  validator.start_afresh(answer.file_changed);
  if (answer.file_changed) task.restarted_afresh = true;

  // The answer's length is the file's size; without one only an unchanged
  // file still has the size it had.
  const std::optional<std::uint64_t> size =
      answer.length ? answer.length : (answer.file_changed ? std::nullopt : download.size);
  Segment whole;
  whole.end = size && *size > 0 ? *size - 1 : unknown_segment_end;
  download.segments = {whole};
  download.size = size;
  download.downloaded = 0;
  task.downloaded->store(0);
  if (answer.file_changed) {
    task_log()->warn(
        "The file {} changed on the server: starting it afresh as one segment from byte 0 with "
        "the server's answer",
        download.filename);
  } else if (!answer.range_asked) {
    task_log()->info("Fetching {} whole from byte 0: its server does not serve ranges",
                     download.filename);
  } else {
    task_log()->warn(
        "The server ignored the byte range asked for segment {} of {}: it cannot serve ranges, "
        "so the download goes on as one segment from byte 0",
        answer.index, download.filename);
  }
  // A server that answered an If-Range whole may serve ranges well; one
  // that ignored a plain range and does not claim them does not.
  if (!answer.file_changed || answer.announces_ranges) {
    set_range_note(task.scratch_dir, download.id, !answer.announces_ranges);
  }
  if (auto saved = save_task_record(task); !saved) return fail(std::move(saved).error());
  send_core_event(task, events::DownloadUpdated{clone_download(download)});
  return WholeAnswerTarget{whole, part_file_path(task.scratch_dir, download.id, 0), size};
}

}  // namespace velmora
