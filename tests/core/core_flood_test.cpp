// A thousand tiny downloads at once. They finish within milliseconds, so
// every start that chose them by a status read a moment earlier (a queue
// start, the advance, a transfer slot handed to a waiter, the page's start
// of all startable queues) can reach the engine after they completed; and
// their status and progress writes keep the store busy while other work
// writes too. Neither may fetch a finished file again, nor fail a download.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/core.hpp"
#include "core/queues/queue_advance.hpp"
#include "tests/core/core_test_fixture.hpp"
#include "tests/support/test_body.hpp"

namespace velmora::testkit {
namespace {

constexpr int kDownloads = 1000;

class FloodTest : public CoreFixture {
 protected:
  Core& start_capped(std::uint32_t cap) {
    Core& core = start_core();
    Settings settings = core.current_settings();
    settings.max_concurrent_downloads = cap;
    settings.max_retries = 0;  // a retry would hide a failure
    EXPECT_TRUE(core.apply_settings(settings).ok());
    return core;
  }

  std::string path_of(int i) const { return fmt::format("/flood/{:04}.bin", i); }
  std::string name_of(int i) const { return fmt::format("{:04}.bin", i); }

  void serve_tiny(int count) {
    for (int i = 0; i < count; ++i) {
      bodies_.push_back(Body::generated(600 + static_cast<std::uint64_t>(i % 7) * 50,
                                        static_cast<std::uint64_t>(i) + 1));
      server_.serve(path_of(i), {.body = bodies_.back()});
    }
  }

  // Stored Queued, as the page's batch dialog leaves them without starting.
  std::vector<Uuid> add_queued(Core& core, int from, int to) {
    std::vector<Uuid> ids;
    for (int i = from; i < to; ++i) {
      auto added = core.add_download(server_.url(path_of(i)), destination(), nil_uuid(),
                                     std::nullopt, std::nullopt, false);
      EXPECT_TRUE(added.ok()) << (added.ok() ? "" : core_error_message(added.error()));
      if (added.ok()) ids.push_back(added->id);
    }
    return ids;
  }

  std::uint64_t stored_with(DownloadStatus status) {
    auto listed = core_->download_manager->pool()->get_downloads_with_status(status);
    EXPECT_TRUE(listed.ok());
    return listed.ok() ? listed.value().size() : 0;
  }

  // Waits (polling the store: the event channel drops what a thousand
  // downloads send) until `count` downloads are Completed, or a download
  // failed, or none completed for a minute: a slow machine takes longer,
  // never fails. Each look reads every record, so it looks seldom.
  bool wait_completed(std::uint64_t count) {
    constexpr auto patience = std::chrono::seconds(60);
    std::uint64_t completed = 0;
    auto last_progress = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - last_progress < patience) {
      if (stored_with(DownloadStatus::Failed) > 0) return false;
      const std::uint64_t now_completed = stored_with(DownloadStatus::Completed);
      if (now_completed >= count) return true;
      if (now_completed > completed) {
        completed = now_completed;
        last_progress = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // Every file under its own name with its own bytes, and nothing else in
  // the folder (no "name (1).bin" beside a first copy).
  void expect_files_exact(int count) {
    std::set<std::string> expected;
    // The bodies are under a kilobyte: compared byte for byte, without a
    // hash or a buffer of a mebibyte each.
    for (int i = 0; i < count; ++i) {
      expected.insert(name_of(i));
      const Body& body = bodies_[static_cast<std::size_t>(i)];
      EXPECT_TRUE(file_content(destination() / name_of(i)) == body.slice(0, body.size()))
          << name_of(i);
    }
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(destination())) {
      found.insert(entry.path().filename().string());
    }
    std::vector<std::string> stray;
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                        std::back_inserter(stray));
    EXPECT_TRUE(stray.empty()) << stray.size() << " stray files, first: " << stray.front();
  }

  static std::string file_content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<Body> bodies_;
};

// The status-choosing starts race each other from several threads: two
// queue starts, the advance run over and over, the page's start of all
// startable queues from a list taken before, and (with four slots) the
// hand-out of every freed slot to a waiter. No download is fetched twice.
TEST_F(FloodTest, StartsChosenByAStatusReadEarlierNeverFetchAFinishedDownloadAgain) {
  Core& core = start_capped(4);
  serve_tiny(kDownloads);
  const std::vector<Uuid> ids = add_queued(core, 0, kDownloads);
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kDownloads));
  // More at once than the engine's slots: the rest wait for a slot.
  QueueOptions options;
  options.max_concurrent = 8;
  ASSERT_TRUE(core.update_queue(nil_uuid(), options).ok());

  // The page's list of startable queues, drawn before anything started.
  std::vector<Uuid> startable_queues;
  for (const Queue& queue : core.queue_manager->get_queues()) startable_queues.push_back(queue.id);

  std::atomic<bool> done{false};
  std::vector<std::jthread> starters;
  starters.emplace_back([&] { EXPECT_TRUE(core.start_queue(nil_uuid()).ok()); });
  starters.emplace_back([&] { EXPECT_TRUE(core.start_queue(nil_uuid()).ok()); });
  starters.emplace_back([&] {
    for (const Uuid& queue : startable_queues) EXPECT_TRUE(core.start_queue(queue).ok());
  });
  starters.emplace_back([&] {
    const auto port = core.queue_port();
    while (!done.load()) {
      (void)advance_queue(*core.queue_manager, *port, nil_uuid());
      std::this_thread::yield();
    }
  });

  const bool completed = wait_completed(kDownloads);
  done = true;
  starters.clear();
  ASSERT_TRUE(completed) << stored_with(DownloadStatus::Completed) << " completed, "
                         << stored_with(DownloadStatus::Failed) << " failed";
  for (const Uuid& id : ids) ASSERT_TRUE(wait_thread_end(id));

  expect_files_exact(kDownloads);
  for (int i = 0; i < kDownloads; ++i) {
    const Download record = stored(ids[static_cast<std::size_t>(i)]);
    EXPECT_EQ(record.filename, name_of(i));
    EXPECT_EQ(requests_with(path_of(i), "GET"), record.segments.size()) << name_of(i);
  }
}

// The store is kept busy by a thousand running downloads writing their
// statuses and progress, a batch of a thousand more added meanwhile, and a
// hundred downloads paused and resumed: a busy moment fails none of them,
// and a pause and resume that come as a download completes fetch it once.
TEST_F(FloodTest, ABusyStoreFailsNoDownload) {
  constexpr int kPaused = 100;
  Core& core = start_capped(32);
  serve_tiny(2 * kDownloads);
  const std::vector<Uuid> ids = add_queued(core, 0, kDownloads);
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kDownloads));

  std::vector<std::jthread> workers;
  workers.emplace_back([&] {
    for (const Uuid& id : ids) EXPECT_TRUE(core.resume_download(id).ok());
  });
  // The page's batch: one add after another, none started.
  workers.emplace_back([&] { add_queued(core, kDownloads, 2 * kDownloads); });
  workers.emplace_back([&] {
    for (int i = 0; i < kPaused; ++i) {
      const Uuid& id = ids[static_cast<std::size_t>(i * (kDownloads / kPaused))];
      EXPECT_TRUE(core.pause_download(id).ok());
      EXPECT_TRUE(core.resume_download(id).ok());
    }
  });
  workers.clear();

  const bool completed = wait_completed(kDownloads);
  ASSERT_TRUE(completed) << stored_with(DownloadStatus::Completed) << " completed, "
                         << stored_with(DownloadStatus::Failed) << " failed";
  EXPECT_EQ(stored_with(DownloadStatus::Queued), static_cast<std::uint64_t>(kDownloads));
  for (const Uuid& id : ids) ASSERT_TRUE(wait_thread_end(id));
  for (const LogEntry& entry : logs_.entries()) {
    EXPECT_EQ(entry.text.find("Database error"), std::string::npos) << entry.text;
    EXPECT_EQ(entry.text.find("database is locked"), std::string::npos) << entry.text;
  }
  // A pause and resume that met a download its task had just completed
  // fetched nothing again: no second copy of any file. A pause that cut a
  // segment's answer short has that segment asked for once more; every
  // other download asked for each segment once.
  expect_files_exact(kDownloads);
  for (int i = 0; i < kDownloads; ++i) {
    const Download record = stored(ids[static_cast<std::size_t>(i)]);
    const std::size_t asked = requests_with(path_of(i), "GET");
    if (i % (kDownloads / kPaused) == 0) {
      EXPECT_GE(asked, record.segments.size()) << name_of(i);
      EXPECT_LE(asked, 2 * record.segments.size()) << name_of(i);
    } else {
      EXPECT_EQ(asked, record.segments.size()) << name_of(i);
    }
  }
}

}  // namespace
}  // namespace velmora::testkit
