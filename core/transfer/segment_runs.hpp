#pragma once

// The segment phase of a download task: every incomplete segment is run,
// inline for a download of one segment (retried after passing answers
// only, see passing_retry.hpp), one thread per segment otherwise, with
// passes of retries after a delay; the progress reporter runs for as long
// as the phase does.

#include "core/transfer/download_task.hpp"
#include "types/core_error.hpp"

namespace velmora {

// Success when every segment is complete; DownloadPaused or
// DownloadCancelled when the download was stopped (a shutdown counts as a
// pause); otherwise the error that failed the download. Brings the record's
// segments and the shared byte counter in line with the part files first.
CoreStatus run_segments(DownloadTask& task);

}  // namespace velmora
