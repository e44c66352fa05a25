#pragma once

// A real engine on a temporary data directory, managed in a fake shell, a
// loopback server, and PATH stubs for the programs the commands start. The
// stubs record their argument vectors instead of opening, suspending or
// shutting anything down.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/commands/dispatch.hpp"
#include "apps/desktop/state/app_state.hpp"
#include "core/core.hpp"
#include "core/store/secret_store.hpp"
#include "tests/apps/desktop/fake_shell_port.hpp"
#include "tests/core/event_log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {

using CommandAnswer = Result<nlohmann::json, std::string>;

// Runs one command through dispatch_command and waits for its answer.
inline CommandAnswer invoke(std::shared_ptr<ShellPort> shell, const std::string& name,
                            nlohmann::json args) {
  auto answered = std::make_shared<std::promise<CommandAnswer>>();
  auto future = answered->get_future();
  dispatch_command(std::move(shell), name, std::move(args),
                   [answered](CommandAnswer answer) { answered->set_value(std::move(answer)); });
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer from " << name;
    return fail(std::string("no answer"));
  }
  return future.get();
}

// An engine whose passwords stay in memory, never in the session keyring.
inline CoreOptions memory_keyring_options() {
  CoreOptions options;
  options.secrets = make_memory_secret_store();
  return options;
}

class CommandFixture : public ::testing::Test {
 protected:
  static constexpr const char* kStubs[] = {"xdg-open", "systemctl", "shutdown", "sh"};

  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-commands-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(destination());
    install_stubs();
    shell_ = std::make_shared<testing::FakeShellPort>();
  }

  void TearDown() override {
    stop_command_tasks();
    events_.reset();
    if (core_) core_->shutdown();
    core_.reset();
    if (old_path_) ::setenv("PATH", old_path_->c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Starts an engine on the data directory and manages it in the shell.
  const Core& start_core(CoreOptions options = memory_keyring_options()) {
    auto opened = new_core(data_dir(), std::move(options));
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : core_error_message(opened.error()));
    core_ = std::make_shared<Core>(std::move(opened).value());
    events_.emplace(core_->event_tx);
    state_ = std::make_shared<AppState>(AppState{data_dir(), core_});
    shell_->manage(state_);
    return *core_;
  }

  CommandAnswer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return invoke(shell_, name, std::move(args));
  }

  // The answer, which must be a success.
  nlohmann::json ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok()) << name << ": " << (answer.ok() ? "" : answer.error());
    return answer.ok() ? answer.value() : nlohmann::json();
  }

  // The error text, which the answer must be.
  std::string error(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto answer = call(name, std::move(args));
    EXPECT_FALSE(answer.ok()) << name << " answered " << (answer.ok() ? answer.value().dump() : "");
    return answer.ok() ? std::string() : answer.error();
  }

  Download stored(const Uuid& id) {
    auto loaded = core_->download_manager->pool()->get_download(id);
    EXPECT_TRUE(loaded.ok() && loaded.value().has_value());
    return loaded.ok() && loaded.value() ? *loaded.value() : Download{};
  }

  // The argument vectors the stubs recorded so far, program name first.
  std::vector<std::vector<std::string>> started() const {
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(record_file());
    std::string line;
    // A line without its end is a record still being written.
    while (std::getline(in, line) && !in.eof()) {
      std::vector<std::string> argv;
      std::stringstream fields(line);
      std::string field;
      while (std::getline(fields, field, '\x1f')) argv.push_back(field);
      runs.push_back(argv);
    }
    return runs;
  }

  // Waits until the stubs have recorded `count` runs (they run detached).
  std::vector<std::vector<std::string>> wait_started(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      auto runs = started();
      if (runs.size() >= count) return runs;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return started();
  }

  std::filesystem::path data_dir() const { return root_ / "data"; }
  std::filesystem::path destination() const { return root_ / "downloads"; }
  std::filesystem::path record_file() const { return root_ / "started.log"; }

  LogCapture logs_;
  TestServer server_;
  std::filesystem::path root_;
  std::shared_ptr<testing::FakeShellPort> shell_;
  std::shared_ptr<Core> core_;
  std::shared_ptr<AppState> state_;
  std::optional<EventLog> events_;

 private:
  void install_stubs() {
    const auto bin = root_ / "bin";
    std::filesystem::create_directories(bin);
    for (const char* name : kStubs) {
      std::ofstream script(bin / name);
      // One line per run: the program and its arguments, unit-separated,
      // written at once so that runs side by side never interleave.
      script << "#!/bin/sh\n"
             << "us=$(printf '\\037'); line='" << name << "'\n"
             << "for a in \"$@\"; do line=\"$line$us$a\"; done\n"
             << "printf '%s\\n' \"$line\" >> '" << record_file().string() << "'\n";
      script.close();
      std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
    }
    if (const char* path = ::getenv("PATH")) old_path_ = path;
    ::setenv("PATH", (bin.string() + ":" + old_path_.value_or("/usr/bin:/bin")).c_str(), 1);
  }

  std::optional<std::string> old_path_;
};

}  // namespace velmora::testkit
