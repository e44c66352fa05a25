#include "bench/bench_driver.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/file_sha256.hpp"
#include "bench/outcome_wait.hpp"
#include "core/core.hpp"
#include "core/runtime/log.hpp"
#include "core/store/secret_store.hpp"

namespace velmora::bench {

namespace {

std::shared_ptr<spdlog::logger> bench_log() {
  return log::logger("velmora_bench");
}

// User plus system CPU seconds so far of this process and of the children
// it has waited for (the remux of a stream runs ffmpeg).
double cpu_seconds() {
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
  };
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    total += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  return total;
}

void print_line(std::FILE* report, const nlohmann::json& line) {
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(report, "%s\n", text.c_str());
  std::fflush(report);
}

void print_failure(std::FILE* report, const std::optional<Uuid>& id, double wall_s,
                   const std::string& error) {
  nlohmann::json line;
  line["status"] = "failed";
  line["id"] = id ? nlohmann::json(uuid_text(*id)) : nlohmann::json(nullptr);
  line["wall_s"] = wall_s;
  line["error"] = error;
  print_line(report, line);
}

// How long the engine's start and the add took, for the history case.
struct StepTimes {
  double startup_s = 0;
  std::optional<double> add_s;
};

// One line for an ended download; true when it completed with its file.
// The CPU time is taken before hashing, so it is the engine's alone.
bool report_outcome(const Core& core, std::FILE* report, const Uuid& id, const Outcome& outcome,
                    double wall_s, const StepTimes& steps = {}, bool hash = true) {
  const double cpu_s = cpu_seconds();
  if (outcome.status != DownloadStatus::Completed) {
    print_failure(
        report, id, wall_s,
        outcome.error.value_or(std::string("ended ") + download_status_name(outcome.status)));
    return false;
  }
  auto loaded = core.download_manager->pool()->get_download(id);
  if (!loaded || !loaded.value()) {
    print_failure(report, id, wall_s, "the completed record cannot be read");
    return false;
  }
  const Download& record = *loaded.value();
  std::error_code error;
  const std::filesystem::path file =
      std::filesystem::absolute(record.destination / record.filename, error);
  const auto bytes = std::filesystem::file_size(file, error);
  if (error) {
    print_failure(report, id, wall_s, "completed, but the file is missing: " + file.string());
    return false;
  }
  nlohmann::json line;
  std::chrono::duration<double> hash_s{0};
  if (hash) {
    const auto hash_started = std::chrono::steady_clock::now();
    const auto digest = file_sha256(file);
    hash_s = std::chrono::steady_clock::now() - hash_started;
    if (!digest) {
      print_failure(report, id, wall_s, "completed, but the file cannot be read: " + file.string());
      return false;
    }
    line["sha256"] = *digest;
  }
  line["status"] = "completed";
  line["id"] = uuid_text(id);
  line["file"] = file.string();
  line["bytes"] = bytes;
  line["wall_s"] = wall_s;
  // What a benchmark subtracts from the process's own figures: hashing is
  // checking, not downloading.
  line["cpu_s"] = cpu_s;
  line["hash_s"] = hash_s.count();
  line["startup_s"] = steps.startup_s;
  // Write transactions the store committed so far: the scale case divides
  // them by the wall time.
  line["store_commits"] = core.download_manager->pool()->pool().commits();
  if (steps.add_s) line["add_s"] = *steps.add_s;
  print_line(report, line);
  return true;
}

// The settings row before the add: the streaming road saves into the
// default folder rather than the add's destination, so both point at --dest.
CoreStatus apply_bench_settings(const Core& core, const std::filesystem::path& dest,
                                const BenchOptions& options) {
  Settings settings = core.current_settings();
  settings.default_download_path = dest.string();
  if (options.segments) settings.default_segments = *options.segments;
  settings.global_speed_limit = options.global_limit;
  // Every URL given runs at once.
  settings.max_concurrent_downloads = std::max<std::uint32_t>(
      settings.max_concurrent_downloads, static_cast<std::uint32_t>(options.urls.size()));
  return core.apply_settings(std::move(settings));
}

// The ids a resume after a crash picks up: everything not Completed.
CoreResult<std::vector<Download>> stored_downloads(const Core& core) {
  return core.download_manager->pool()->get_all_downloads();
}

// For the crash tests: VELMORA_BENCH_KILL_AFTER_MERGE_STEP=n ends the
// process with SIGKILL right after the n-th step of a merge (counted from
// 1); VELMORA_BENCH_MERGE_RELEASE_BYTES sets how many appended bytes the
// merge lets wait before it releases parts.
void add_crash_seams(DownloadManagerOptions& options) {
  if (const char* text = std::getenv("VELMORA_BENCH_KILL_AFTER_MERGE_STEP")) {
    const long kill_at = std::strtol(text, nullptr, 10);
    auto steps = std::make_shared<std::atomic<long>>(0);
    options.after_merge_step = [kill_at, steps](const Uuid&, std::string_view) {
      if (++*steps == kill_at) ::raise(SIGKILL);
    };
  }
  if (const char* text = std::getenv("VELMORA_BENCH_MERGE_RELEASE_BYTES")) {
    options.merge_release_bytes = std::strtoull(text, nullptr, 10);
  }
}

}  // namespace

int run_bench(const BenchOptions& options, std::FILE* report) {
  std::error_code error;
  std::filesystem::create_directories(options.dest, error);
  const std::filesystem::path dest = std::filesystem::absolute(options.dest, error);

  CoreOptions core_options;
  // A benchmark has no desktop session to ask for a keyring.
  core_options.secrets = make_null_secret_store();
  add_crash_seams(core_options.manager);
  StepTimes steps;
  const auto core_started = std::chrono::steady_clock::now();
  auto opened = new_core(options.data_dir, std::move(core_options));
  steps.startup_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - core_started).count();
  if (!opened) {
    print_failure(report, std::nullopt, 0.0, core_error_message(opened.error()));
    return 1;
  }
  const Core core = std::move(opened).value();
  OutcomeWait waiter(core, options.progress_log);
  auto finish = [&](int code) {
    core.shutdown();
    return code;
  };

  if (auto applied = apply_bench_settings(core, dest, options); !applied) {
    print_failure(report, std::nullopt, 0.0, core_error_message(applied.error()));
    return finish(1);
  }

  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  waiter.mark_start();

  std::set<Uuid> waiting;
  if (options.resume) {
    auto downloads = stored_downloads(core);
    if (!downloads) {
      print_failure(report, std::nullopt, 0.0, core_error_message(downloads.error()));
      return finish(1);
    }
    const Download* last_completed = nullptr;
    for (const Download& download : downloads.value()) {
      if (download.status == DownloadStatus::Completed) {
        if (!last_completed || download.completed_at > last_completed->completed_at) {
          last_completed = &download;
        }
        continue;
      }
      bench_log()->info("resuming {} ({})", uuid_text(download.id),
                        download_status_name(download.status));
      if (auto resumed = core.resume_download(download.id); !resumed) {
        print_failure(report, download.id, elapsed(), core_error_message(resumed.error()));
        return finish(1);
      }
      waiting.insert(download.id);
    }
    // Nothing was left to do: the crash came after the completion was stored.
    if (waiting.empty()) {
      if (!last_completed) {
        print_failure(report, std::nullopt, 0.0, "no stored download to resume");
        return finish(1);
      }
      const bool ok = report_outcome(core, report, last_completed->id,
                                     Outcome{DownloadStatus::Completed, std::nullopt}, 0.0);
      return finish(ok ? 0 : 1);
    }
  } else if (!options.limit) {
    // The window's road: one step stores every row and hands the starts to
    // one task, so they run together.
    std::vector<BatchDownloadRequest> entries;
    for (const std::string& url : options.urls)
      entries.push_back(BatchDownloadRequest{url, {}, {}, {}});
    const double add_started = elapsed();
    auto added = core.add_downloads(std::move(entries), dest, Uuid{}, std::nullopt, /*start=*/true);
    steps.add_s = elapsed() - add_started;
    for (auto& result : added) {
      if (!result) {
        print_failure(report, std::nullopt, elapsed(), core_error_message(result.error()));
        return finish(1);
      }
      waiting.insert(result.value().id);
    }
  } else {
    // All added first, then all started, so they run together.
    std::vector<Uuid> ids;
    const double add_started = elapsed();
    for (const std::string& url : options.urls) {
      auto added =
          core.add_download(url, dest, Uuid{}, std::nullopt, std::nullopt, /*start=*/false);
      if (!added) {
        print_failure(report, std::nullopt, elapsed(), core_error_message(added.error()));
        return finish(1);
      }
      ids.push_back(added.value().id);
    }
    steps.add_s = elapsed() - add_started;
    if (options.limit) {
      if (auto limited = core.update_active_speed_limit(ids.front(), options.limit, options.limit);
          !limited) {
        print_failure(report, ids.front(), elapsed(), core_error_message(limited.error()));
        return finish(1);
      }
    }
    for (const Uuid& id : ids) {
      if (auto resumed = core.resume_download(id); !resumed) {
        print_failure(report, id, elapsed(), core_error_message(resumed.error()));
        return finish(1);
      }
      waiting.insert(id);
    }
  }

  const std::map<Uuid, Outcome> outcomes = waiter.wait(waiting);
  const double wall_s = elapsed();
  bool all_completed = outcomes.size() == waiting.size();
  for (const auto& [id, outcome] : outcomes) {
    all_completed =
        report_outcome(core, report, id, outcome, wall_s, steps, options.hash) && all_completed;
  }
  return finish(all_completed ? 0 : 1);
}

}  // namespace velmora::bench
