#pragma once

// A sandbox for download tests: a temporary directory holding the store
// and the destination, a loopback server, the engine's HTTP client and an
// event channel with one receiver, plus helpers to build tasks.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/manager/unique_name.hpp"
#include "core/net/http_client.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/store/persistence.hpp"
#include "core/transfer/download_task.hpp"
#include "core/transfer/part_files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_server.hpp"
#include "types/core_event.hpp"
#include "types/download.hpp"

namespace velmora::testkit {

class DownloadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // libcurl would send loopback requests through an environment proxy.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-dl-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Durability of the test database is of no interest; its syncs would
    // be most of a test's time.
    PersistenceOptions options;
    options.pool.on_open = [](SQLite::Database& db) { db.exec("PRAGMA synchronous = OFF"); };
    // Noted counts reach the store when a test flushes them, not on a timer.
    options.progress_period = std::chrono::milliseconds(0);
    auto store = Persistence::open(root_ / "data", nullptr, options);
    ASSERT_TRUE(store.ok());
    store_ = std::move(store).value();
    auto client = build_http_client(std::nullopt);
    ASSERT_TRUE(client.ok());
    client_.emplace(std::move(client).value());
    events_.emplace(sender_.subscribe());
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path scratch_dir() const { return root_ / "data" / "temp"; }
  std::filesystem::path destination() const { return root_ / "downloads"; }
  std::filesystem::path final_path(const Download& download) const {
    return destination() / download.filename;
  }
  std::filesystem::path part(const Download& download, std::uint32_t index) const {
    return part_file_path(scratch_dir(), download.id, index);
  }

  // A new record for `path` on the server, saved as a manager would.
  Download add_download(const std::string& path, const std::string& filename = "file.bin") {
    Download download = new_download(server_.url(path), destination(), nil_uuid());
    download.filename = filename;
    EXPECT_TRUE(store_->save_download(download).ok());
    return download;
  }

  Download stored(const Uuid& id) {
    auto loaded = store_->get_download(id);
    EXPECT_TRUE(loaded.ok() && loaded.value().has_value());
    return loaded.ok() && loaded.value() ? *loaded.value() : Download{};
  }

  DownloadTask make_task(Download download, std::uint32_t segments, std::uint32_t max_retries = 0,
                         std::uint32_t retry_delay_seconds = 0) {
    DownloadTask task = make_download_task(std::move(download), scratch_dir(),
                                           DownloadTaskServices{*client_, store_, sender_, clock_},
                                           segments, max_retries, retry_delay_seconds);
    // As the manager wires it: a taken final name gives the next free one.
    task.free_name = [store = store_](const Download& record) {
      return find_free_filename(*store, record.filename, record.destination, record.id);
    };
    return task;
  }

  // Runs the task on a thread of its own, for tests that act while it runs.
  static std::future<CoreStatus> start(DownloadTask task) {
    return std::async(std::launch::async, [task = std::move(task)]() mutable {
      return run_download_task(std::move(task));
    });
  }

  std::vector<CoreEvent> drain_events() {
    std::vector<CoreEvent> got;
    while (true) {
      auto received = events_->try_recv();
      if (received.has_value()) {
        got.push_back(std::move(received).value());
      } else if (!received.is_lagged()) {
        return got;
      }
    }
  }

  // The events other than the progress ones, in order.
  std::vector<CoreEvent> milestones() {
    std::vector<CoreEvent> kept;
    for (CoreEvent& event : drain_events()) {
      if (std::holds_alternative<events::DownloadProgress>(event) ||
          std::holds_alternative<events::SegmentProgress>(event)) {
        continue;
      }
      kept.push_back(std::move(event));
    }
    return kept;
  }

  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::vector<RecordedRequest> gets(const std::string& path) const {
    std::vector<RecordedRequest> kept;
    for (auto& request : server_.requests_to(path)) {
      if (request.method == "GET") kept.push_back(std::move(request));
    }
    return kept;
  }

  LogCapture logs_;
  TestServer server_;
  std::filesystem::path root_;
  std::shared_ptr<Persistence> store_;
  std::optional<HttpClient> client_;
  BroadcastSender<CoreEvent> sender_ = make_broadcast<CoreEvent>(4096);
  std::optional<BroadcastReceiver<CoreEvent>> events_;
  std::shared_ptr<MonotonicClock> clock_ = system_clock();
};

}  // namespace velmora::testkit
