/*
 * Gives each test a fresh root directory and an open store in SetUp, but no manager: the test
 * calls make_manager itself, so it can put rows in the store with add_record beforehand. The
 * manager is built on the fixture's own store_ and sender_, which lets stored() look at rows
 * beside the manager. Helpers that go through manager_ need make_manager to have run first.
 */
#pragma once

// A download manager of its own in a temporary data directory, with a
// loopback server, an event log and the store it writes to.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/manager/manager.hpp"
#include "core/net/http_client.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/store/persistence.hpp"
#include "core/store/secret_store.hpp"
#include "core/transfer/part_files.hpp"
#include "tests/core/event_log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_server.hpp"
#include "types/core_event.hpp"
#include "types/download.hpp"

namespace velmora::testkit {

class ManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    // mkdtemp replaces the six X's in the buffer it is given, so the pattern must be a writable
    // string, and root_ is taken from it only after the call.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-manager-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    open_store({});
  }

  void TearDown() override {
    // The order matters: the manager stops and lets go of its store reference before the fixture
    // drops its own, and the directory is removed last. A test that never called make_manager has
    // a null manager_ here.
    if (manager_) manager_->shutdown();
    manager_.reset();
    store_.reset();
    // With an error_code, remove_all reports a failure through it instead of throwing out of
    // TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  void open_store(PersistenceOptions options) {
    auto store = Persistence::open(data_dir(), make_memory_secret_store(), std::move(options));
    ASSERT_TRUE(store.ok());
    store_ = std::move(store).value();
  }

  // Uses EXPECT, since the ASSERT macros return without a value and cannot stand in a function
  // that returns a reference.
  DownloadManager& make_manager(DownloadManagerOptions options = {}) {
    auto client = build_http_client(std::nullopt);
    EXPECT_TRUE(client.ok());
    manager_ = DownloadManager::create(data_dir(), store_, sender_, std::move(client).value(),
                                       std::move(options));
    return *manager_;
  }

  std::filesystem::path data_dir() const { return root_ / "data"; }
  std::filesystem::path app_scratch() const { return data_dir() / "temp"; }
  std::filesystem::path destination() const { return root_ / "downloads"; }

  // Writes the row straight to the store, so the manager is not told of it.
  Download add_record(const std::string& path, const std::string& filename = "file.bin") {
    Download download = new_download(server_.url(path), destination(), nil_uuid());
    download.filename = filename;
    download.status = DownloadStatus::Queued;
    EXPECT_TRUE(store_->save_download(download).ok());
    return download;
  }

  Download stored(const Uuid& id) {
    auto loaded = store_->get_download(id);
    EXPECT_TRUE(loaded.ok() && loaded.value().has_value());
    // A failed or empty load has already failed the EXPECT; the default Download only lets the
    // caller carry on without dereferencing nothing.
    return loaded.ok() && loaded.value() ? *loaded.value() : Download{};
  }

  static DownloadStart one_segment() { return DownloadStart{.segment_count = 1}; }

  // Waits until no thread of the download runs any more.
  bool wait_thread_end(const Uuid& id) {
    return manager_->download_thread(id).wait_for(kEventLimit);
  }

  std::size_t gets(const std::string& path) const {
    std::size_t count = 0;
    // The comparison adds 1 for a GET and 0 for any other method, so a HEAD to the same path is
    // not counted.
    for (const auto& request : server_.requests_to(path)) count += request.method == "GET";
    return count;
  }

  LogCapture logs_;
  TestServer server_;
  std::filesystem::path root_;
  std::shared_ptr<Persistence> store_;
  BroadcastSender<CoreEvent> sender_ = make_broadcast<CoreEvent>(4096);
  // Must stay below sender_: members are initialised in the order of declaration, and the log is
  // built from the sender.
  EventLog events_{sender_};
  std::shared_ptr<DownloadManager> manager_;
};

}  // namespace velmora::testkit
