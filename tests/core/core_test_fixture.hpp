#pragma once

// An engine of its own in a temporary data directory, with a loopback
// server and an event log. The engine is stopped and the directory removed
// after each test.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/core.hpp"
#include "core/store/credentials.hpp"
#include "core/store/persistence.hpp"
#include "core/store/secret_store.hpp"
#include "tests/core/event_log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {

// The ways a running download stops in the checks of what a stop stores,
// with the status its row reads after a restart. A quit stops the engine.
enum class StopKind { pause, cancel, quit };
struct StopCase {
  const char* name;
  StopKind stop;
  DownloadStatus after_restart;
};
inline constexpr StopCase kStopCases[] = {{"pause", StopKind::pause, DownloadStatus::Paused},
                                          {"cancel", StopKind::cancel, DownloadStatus::Cancelled},
                                          {"quit", StopKind::quit, DownloadStatus::Paused}};

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-core-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }

  void TearDown() override {
    events_.reset();
    if (core_) core_->shutdown();
    core_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  CoreResult<Core> open_core(CoreOptions options = {}) {
    if (!options.secrets) options.secrets = make_memory_secret_store();
    return new_core(data_dir(), std::move(options));
  }

  // Starts the engine of the fixture and follows its events.
  Core& start_core(CoreOptions options = {}) {
    auto opened = open_core(std::move(options));
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : core_error_message(opened.error()));
    core_.emplace(std::move(opened).value());
    events_.emplace(core_->event_tx);
    return *core_;
  }

  // Starts the engine with its settings changed by `change`.
  Core& start_core_with(const std::function<void(Settings&)>& change, CoreOptions options = {}) {
    Core& core = start_core(std::move(options));
    Settings settings = core.current_settings();
    change(settings);
    EXPECT_TRUE(core.apply_settings(settings).ok());
    return core;
  }

  // An engine whose downloads run in `segments` segments and retry a failed
  // one at once, up to three times.
  Core& start_retrying_core(std::uint32_t segments) {
    return start_core_with([&](Settings& settings) {
      settings.default_segments = segments;
      settings.max_retries = 3;
      settings.retry_delay_seconds = 0;
    });
  }

  // A saved login for the test servers' host (127.0.0.1), user "ann",
  // password "secret".
  void save_local_login(Core& core) {
    SiteCredential credential;
    credential.id = new_uuid_v4();
    credential.domain = "127.0.0.1";
    credential.username = "ann";
    credential.password = "secret";
    credential.created_at = utc_now();
    ASSERT_TRUE(save_credential(*core.download_manager->pool(), credential).ok());
  }

  // A store on the data directory while no engine runs, to set the scene.
  std::shared_ptr<Persistence> open_store() {
    auto store = Persistence::open(data_dir(), make_memory_secret_store());
    EXPECT_TRUE(store.ok());
    return store.ok() ? std::move(store).value() : nullptr;
  }

  // A pause or a cancel of `id`; a quit leaves it to the engine's stop.
  CoreStatus stop_as(StopKind stop, const Uuid& id) {
    if (stop == StopKind::pause) return core_->pause_download(id);
    if (stop == StopKind::cancel) return core_->cancel_download(id);
    return Unit{};
  }

  // The engine stopped as the program's quit stops it, and started again.
  void restart_core() {
    core_->shutdown();
    core_.reset();
    start_core();
  }

  Download stored(const Uuid& id) {
    auto loaded = core_->download_manager->pool()->get_download(id);
    EXPECT_TRUE(loaded.ok() && loaded.value().has_value());
    return loaded.ok() && loaded.value() ? *loaded.value() : Download{};
  }

  bool wait_thread_end(const Uuid& id) {
    return core_->download_manager->download_thread(id).wait_for(kEventLimit);
  }

  std::size_t requests_with(const std::string& path, const std::string& method) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests_to(path)) count += request.method == method;
    return count;
  }

  std::filesystem::path data_dir() const { return root_ / "data"; }
  std::filesystem::path destination() const { return root_ / "downloads"; }
  std::filesystem::path app_scratch() const { return data_dir() / "temp"; }

  LogCapture logs_;
  TestServer server_;
  std::filesystem::path root_;
  std::optional<Core> core_;
  std::optional<EventLog> events_;
};

}  // namespace velmora::testkit
