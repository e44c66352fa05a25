#include "core/transfer/segment_plan.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "core/net/auth_error.hpp"
#include "core/net/content_range.hpp"
#include "core/net/page_headers.hpp"
#include "core/net/passing_answer.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/passing_retry.hpp"
#include "types/url.hpp"

namespace velmora {
namespace {

std::shared_ptr<spdlog::logger> task_log() {
  return log::logger(download_task_log_target);
}

bool is_passing(const Result<HttpResponse, HttpError>& answer) {
  return answer ? is_passing_status(answer->status) : answer.error().connection_reset;
}

// One request of the size probe. Nobody waits for its answer once the
// download is paused or cancelled, so the request ends then, its wait woken
// at once: a pause while a server never answers frees the transfer slot for
// the next download now, not when the probe's time runs out. A pause taken
// back before the task saw it (a resume while the task still ran) asks
// again.
Result<HttpResponse, HttpError> send_probe_request(const DownloadTask& task, HttpRequest request) {
  request.should_stop = [&task] { return halted(task); };
  while (true) {
    const TaskWakeToken woken(task);
    request.wake = woken.token();
    auto answer = task.client.perform(request);
    if (!answer || answer->stopped != HttpStop::by_abort || halted(task)) return answer;
  }
}

// The one-byte GET, asked only when the HEAD gave no size.
void probe_with_ranged_get(DownloadTask& task, bool& range_support) {
  Download& download = task.download;
  const std::string address = download.final_url.value_or(download.url);
  task_log()->info("HEAD didn't return Content-Length, trying partial GET on {}",
                   redact_url_password(address));

  HttpRequest request;
  request.method = HttpMethod::get;
  request.url = address;
  request.headers = {{"Range", "bytes=0-0"}};
  request.page = PageContext{download.url, download.cookies, download.referrer};
  request.timeout = TimeoutRule::whole_request;
  // No body is wanted: the transfer ends at its first byte.
  request.body_limit = 0;
  auto answer = send_probe_request(task, request);
  // A busy or restarting server gets the download's retries before the
  // probe gives up on the size.
  for (std::uint32_t retries = 0; retries < task.max_retries && is_passing(answer); ++retries) {
    const std::chrono::seconds wait = passing_retry_wait(
        answer ? retry_after(answer->headers, std::chrono::system_clock::now()) : std::nullopt,
        task.retry_delay_seconds);
    task_log()->warn("Partial GET probe got {} (attempt {}/{}), retrying in {} seconds",
                     answer ? http_status_text(answer->status) : answer.error().message,
                     retries + 1, task.max_retries, wait.count());
    if (!wait_before_retry(task, wait)) return;
    answer = send_probe_request(task, request);
  }
  if (!answer) {
    task_log()->warn("Partial GET probe failed: {} - continuing without size info",
                     answer.error().message);
    return;
  }
  const HttpResponse& response = answer.value();
  if (response.status == 0) return;  // stopped before any answer: paused, cancelled, shut down
  task_log()->info("Partial GET status: {}", http_status_text(response.status));
  if (response.status == 206) {
    range_support = true;
    if (const auto content_range = response.headers.text("Content-Range")) {
      task_log()->info("Content-Range: {}", *content_range);
      if (const auto total = content_range_total(*content_range)) {
        download.size = *total;
        task_log()->info("Got size from Content-Range: {} bytes", *total);
      }
    }
  } else if (response.status == 200) {
    range_support = false;
    if (const auto length = response.headers.number("Content-Length")) {
      download.size = *length;
      task_log()->info("Got size from full GET response: {} bytes", *length);
    }
  }
}

}  // namespace

std::vector<Segment> plan_segments(std::uint64_t size, std::uint32_t count) {
  // More segments than bytes would give empty ranges.
  const std::uint64_t segments = std::max<std::uint64_t>(1, std::min<std::uint64_t>(count, size));
  const std::uint64_t chunk = size / segments;
  std::vector<Segment> plan;
  plan.reserve(segments);
  for (std::uint64_t i = 0; i < segments; ++i) {
    Segment segment;
    segment.index = static_cast<std::uint32_t>(i);
    segment.start = i * chunk;
    segment.end = i + 1 == segments ? size - 1 : i * chunk + chunk - 1;
    plan.push_back(segment);
  }
  return plan;
}

CoreResult<bool> probe_size(DownloadTask& task) {
  Download& download = task.download;

  HttpRequest head;
  head.method = HttpMethod::head;
  head.url = download.url;
  head.page = PageContext{download.url, download.cookies, download.referrer};
  head.credentials = task.credentials;
  head.timeout = TimeoutRule::whole_request;
  auto answer = send_probe_request(task, head);
  // A reset says as little about the file as a 503: the ranged GET, which
  // may be retried, decides.
  if (!answer && !answer.error().connection_reset) return fail(network_error(answer.error()));
  bool range_support = false;
  if (answer) {
    const HttpResponse& response = answer.value();
    // Stopped before any answer: paused, cancelled or shut down.
    if (response.status == 0) return false;
    if (response.status == 401 || response.status == 403) {
      return fail(authentication_error(download.url, response.status));
    }
    if (!response.url.empty() && response.url != download.url) download.final_url = response.url;
    // An error answer's length is its error page's.
    if (response.status < 400) {
      // Exactly "bytes": not read as a list, case kept.
      const auto accept_ranges = response.headers.text("Accept-Ranges");
      range_support = accept_ranges && *accept_ranges == "bytes";
      if (!download.size) download.size = response.headers.number("Content-Length");
      if (download.size) return range_support;
    }
  }

  probe_with_ranged_get(task, range_support);
  return range_support;
}

std::vector<Segment> choose_segment_plan(const Download& download, bool range_support,
                                         std::uint32_t segment_count) {
  const std::optional<std::uint64_t> size = download.size;
  if (range_support && size && *size > kMinSplitSize && segment_count >= 2) {
    auto plan = plan_segments(*size, segment_count);
    task_log()->info("Initialized {} segments", plan.size());
    return plan;
  }
  Segment single;
  single.end = size && *size > 0 ? *size - 1 : unknown_segment_end;
  task_log()->info("Initialized single segment (no range support or small file)");
  return {single};
}

}  // namespace velmora
