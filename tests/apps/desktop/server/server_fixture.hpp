/*
 * Lets tests drive the browser server over real HTTP requests. SetUp builds the directory, the
 * core and the shell before start_server, because the server is given both of the latter; TearDown
 * then stops the server ahead of the core. Requests go to whatever port the running server
 * reports, while store_download writes straight to the core's pool.
 */
#pragma once

// A real engine on a temporary data directory, a fake shell, and the
// browser server on a free port of 127.0.0.1. Everything is stopped and
// removed after each test.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "apps/desktop/server/browser_server.hpp"
#include "core/core.hpp"
#include "core/store/secret_store.hpp"
#include "tests/apps/desktop/fake_shell_port.hpp"
#include "tests/support/browser_client.hpp"
#include "tests/support/log_capture.hpp"

namespace velmora::testkit {

// Polls `check`; the real-time limit only keeps a broken test from hanging.
template <typename Check>
bool eventually_true(Check check, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  // The steady clock keeps the limit free from changes of the system time. The check runs before
  // the deadline is looked at, so it is tried at least once even with a limit of zero.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class BrowserServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-server-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs a writable string, and root_ takes
    // the name only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    CoreOptions options;
    options.secrets = make_memory_secret_store();
    auto core = new_core(root_ / "data", std::move(options));
    ASSERT_TRUE(core.ok()) << core_error_message(core.error());
    core_.emplace(std::move(core).value());
    shell_ = std::make_shared<velmora::testing::FakeShellPort>();
    start_server();
  }

  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed, and then server_ or core_ may
    // still be empty.
    if (server_) server_->stop();
    server_.reset();
    if (core_) core_->shutdown();
    core_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  void start_server(BrowserServer::Options options = {}) {
    // Port 0 makes the system choose a free port, so a port set by the caller is overwritten;
    // port() tells the chosen one.
    options.port = 0;
    // A test that wants to reach the book itself passes its own in the options.
    if (!options.hand_overs) options.hand_overs = std::make_shared<HandOverBook>();
    auto server = BrowserServer::start(shell_, *core_, options);
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(server).value();
  }

  // The program's next run on the same data directory: the engine and the
  // server stopped and started again.
  void restart_engine() {
    server_->stop();
    server_.reset();
    core_->shutdown();
    core_.reset();
    CoreOptions options;
    options.secrets = make_memory_secret_store();
    auto core = new_core(root_ / "data", std::move(options));
    ASSERT_TRUE(core.ok()) << core_error_message(core.error());
    core_.emplace(std::move(core).value());
    // Default options are used here, so those given to an earlier start_server call do not carry
    // over. The port may change too.
    start_server();
  }

  std::uint16_t port() const { return server_->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

  ClientResponse get(std::string_view target, const ClientHeaders& headers = {}) {
    return browser_request(port(), "GET", target, headers);
  }
  ClientResponse post_json(std::string_view target, std::string body, ClientHeaders headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    return browser_request(port(), "POST", target, headers, std::move(body));
  }

  // Stores a download record directly, as a finished add would.
  Download store_download(DownloadStatus status, std::string filename = "file.bin") {
    Download download;
    download.id = new_uuid_v4();
    download.url = "https://example.test/" + filename;
    download.filename = filename;
    download.destination = (root_ / "downloads").string();
    download.status = status;
    download.queue_id = nil_uuid();
    download.created_at = utc_now();
    auto saved = core_->download_manager->pool()->save_download(download);
    // An ASSERT would not compile here, because it returns without a value.
    EXPECT_TRUE(saved.ok());
    return download;
  }

  // Declared first, so it is built before the other members and destroyed after them.
  LogCapture logs_;
  std::filesystem::path root_;
  std::optional<Core> core_;
  std::shared_ptr<velmora::testing::FakeShellPort> shell_;
  std::unique_ptr<BrowserServer> server_;
};

}  // namespace velmora::testkit
