#pragma once

// A whole answer (200) to a request for part of a file. Either the server
// cannot serve byte ranges, or it answered an If-Range with another version
// of the file. Both mean the same to a download: what it holds on disk can
// no longer be continued, while this answer carries the file from its
// first byte. So, as browsers do, the download goes on as one segment from
// byte 0, written from this very answer: the plan collapses to one
// segment, the other parts are dropped and part 0 starts empty.
//
// The segment worker that meets such an answer hands it to its task
// (`SegmentWorker::on_whole_answer`) and waits; the task stops the other
// workers, collapses the plan (`go_on_as_one_segment`) and tells the worker
// where the body now goes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/transfer/kept_validator.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

struct DownloadTask;

struct WholeAnswer {
  // The segment whose request it answered.
  std::uint32_t index = 0;
  // It answered an If-Range with another version (else it only ignored the
  // range).
  bool file_changed = false;
  // Its Content-Length, the size of the file it carries.
  std::optional<std::uint64_t> length{};
  // It carried "Accept-Ranges: bytes" all the same.
  bool announces_ranges = false;
  // The request asked for a range (none is asked while the note on ranges
  // says the server sends the file whole).
  bool range_asked = true;
};

// Where the worker writes the answer's body once the plan has collapsed.
struct WholeAnswerTarget {
  Segment segment;
  std::filesystem::path part_path;
  std::optional<std::uint64_t> expected_size;
};

// Called on the worker's thread; nullopt when the worker is to stop
// without writing (another segment took over first, the download stops, or
// the plan could not be stored).
using WholeAnswerHandler = std::function<std::optional<WholeAnswerTarget>(const WholeAnswer&)>;

// The task's side, once no other worker of the download runs: a WARN line
// saying why, every part file removed, the validator started afresh (this
// answer names the version from now on), the record reduced to one segment
// from byte 0 with the answer's size, saved and announced (DownloadUpdated),
// and the note on ranges set or cleared by what the answer announced. The
// store's error when the record cannot be saved.
CoreResult<WholeAnswerTarget> go_on_as_one_segment(DownloadTask& task, const WholeAnswer& answer,
                                                   KeptValidator& validator);

// Removes the part file of every segment of the task's record.
void remove_segment_parts(const DownloadTask& task);

}  // namespace velmora
