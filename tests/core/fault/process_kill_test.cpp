// Crashes at random moments: the benchmark driver runs a download in a
// child process that is killed with SIGKILL during the transfer or the
// merge, then started again with --resume, until the file is whole. Every
// finished file must equal the served one, and so must its stored record.
//
// The moments come from a seeded generator; the seed is printed, and
// VELMORA_FAULT_SEED replays a run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/persistence.hpp"
#include "core/store/secret_store.hpp"
#include "tests/support/build_locations.hpp"
#include "tests/support/test_body.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kKills = 20;
constexpr std::uint64_t kDefaultSeed = 20261214;
constexpr std::uint64_t kBodySize = 24'000'000;
// Per answer; with four segments a whole transfer takes about 0.75 s, so
// kills land in every part of it.
constexpr std::uint64_t kBytesPerSecond = 8'000'000;
constexpr auto kRunLimit = std::chrono::seconds(60);

std::uint64_t fault_seed() {
  const char* text = std::getenv("VELMORA_FAULT_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : kDefaultSeed;
}

enum class KillAt { transfer, merge };

struct Child {
  pid_t pid = -1;
  Clock::time_point started;
};

struct RunEnd {
  bool killed = false;
  bool killed_in_merge = false;  // the merge's temporary file was there
  int exit_code = -1;
  std::string report;  // the last line of stdout
};

class CrashDriver {
 public:
  CrashDriver(fs::path root, std::string url) : root_(std::move(root)), url_(std::move(url)) {}

  fs::path data_dir() const { return root_ / ("data-" + std::to_string(round_)); }
  fs::path dest() const { return root_ / ("dest-" + std::to_string(round_)); }

  void next_round() { ++round_; }

  Child spawn(bool resume, const std::vector<std::string>& extra_environment = {}) const {
    const fs::path out = root_ / "stdout.txt";
    const fs::path err = root_ / "stderr.txt";
    std::vector<std::string> args = {
        build::bench_program(), "--data-dir", data_dir().string(), "--dest", dest().string(),
        "--segments",           "4"};
    if (resume) {
      args.push_back("--resume");
    } else {
      args.push_back(url_);
    }
    // Everything the child needs is built before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"VELMORA_LOG=warn", "no_proxy=127.0.0.1,localhost",
                                            "NO_PROXY=127.0.0.1,localhost"};
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (!text.starts_with("VELMORA_LOG=") && !text.starts_with("no_proxy=") &&
          !text.starts_with("NO_PROXY=")) {
        environment.emplace_back(text);
      }
    }
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    Child child{::fork(), Clock::now()};
    if (child.pid == 0) {
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out_fd < 0 || err_fd < 0) ::_exit(126);
      ::dup2(out_fd, STDOUT_FILENO);
      ::dup2(err_fd, STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return child;
  }

  // Kills the child once `deadline` passes or, for a merge kill, as soon as
  // a file shows in the destination (the merge writes there first); returns
  // early when the child ends on its own.
  RunEnd run(const Child& child, KillAt at, Clock::time_point deadline) const {
    RunEnd end;
    while (true) {
      int status = 0;
      const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
      if (done == child.pid) {
        end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        end.report = last_report();
        return end;
      }
      const auto now = Clock::now();
      const bool merging = at == KillAt::merge && fs::exists(dest()) && !fs::is_empty(dest());
      const bool due = at == KillAt::transfer && now >= deadline;
      if (merging || due || now - child.started > kRunLimit) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, &status, 0);
        end.killed = true;
        end.killed_in_merge = merge_in_progress();
        return end;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // A file other than the final one in the destination: the merge's
  // temporary sibling, left by a kill in the middle of the merge.
  bool merge_in_progress() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dest(), error)) {
      if (entry.path().filename() != final_name_) return true;
    }
    return false;
  }

  std::string last_report() const {
    std::ifstream in(root_ / "stdout.txt");
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
      if (!line.empty()) last = line;
    }
    return last;
  }

  std::string stderr_tail() const {
    std::ifstream in(root_ / "stderr.txt");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
  }

 private:
  fs::path root_;
  std::string url_;
  std::string final_name_ = "crash.bin";
  int round_ = 0;
};

class ProcessKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora-kill-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path root_;
  TestServer server_;
};

// What a finished round must show: the report, the file and the record
// all agree with the served body.
void expect_whole(const CrashDriver& driver, const RunEnd& end, const Body& body) {
  ASSERT_EQ(end.exit_code, 0) << end.report << "\n" << driver.stderr_tail();
  const auto report = nlohmann::json::parse(end.report, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << end.report;
  EXPECT_EQ(report.value("status", ""), "completed");
  EXPECT_EQ(report.value("sha256", ""), body.sha256_hex());
  const fs::path file = report.value("file", "");
  EXPECT_EQ(file_sha256_hex(file), body.sha256_hex()) << "a corrupted output: " << file;
  // No hidden merge name is left beside the file: a second name holding the
  // file's space after the user deletes it.
  const std::string id = report.value("id", "");
  ASSERT_FALSE(id.empty()) << end.report;
  EXPECT_FALSE(fs::exists(driver.dest() / ("." + id + ".vmrg"))) << "a hidden copy is left";

  auto store = Persistence::open(driver.data_dir(), make_null_secret_store());
  ASSERT_TRUE(store.ok());
  auto all = store.value()->get_all_downloads();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all.value().size(), 1u) << "a crash made a second record";
  const Download& record = all.value().front();
  EXPECT_EQ(record.status, DownloadStatus::Completed);
  EXPECT_EQ(record.size, body.size());
  EXPECT_EQ(record.downloaded, body.size());
}

bool nothing_stored(const RunEnd& end) {
  return end.exit_code != 0 && end.report.find("no stored download to resume") != std::string::npos;
}

TEST_F(ProcessKillTest, KilledDownloadsResumeToTheServedBytes) {
  if (std::string_view(build::bench_program()).empty())
    GTEST_SKIP() << "built without velmora-bench";
  const std::uint64_t seed = fault_seed();
  std::cout << "process-kill seed: " << seed << " (VELMORA_FAULT_SEED replays it)" << std::endl;
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> delay_ms(20, 700);

  const Body body = Body::generated(kBodySize, seed);
  server_.serve("/crash.bin", {.body = body, .bytes_per_second = kBytesPerSecond});
  CrashDriver driver(root_, server_.url("/crash.bin"));

  int kills = 0;
  int merge_kills = 0;
  int rounds_finished = 0;
  bool fresh = true;  // the next start adds rather than resumes
  driver.next_round();
  while (true) {
    // Every fourth kill waits for the merge; the others strike at a random
    // moment, which may be start-up, the transfer or the merge.
    const KillAt at =
        kills < kKills ? (kills % 4 == 3 ? KillAt::merge : KillAt::transfer) : KillAt::transfer;
    const int delay = delay_ms(random);
    const Child child = driver.spawn(!fresh);
    ASSERT_GT(child.pid, 0);
    const auto deadline =
        kills < kKills ? child.started + milliseconds(delay) : Clock::time_point::max();
    const RunEnd end = driver.run(child, at, deadline);
    if (end.killed) {
      ASSERT_LT(Clock::now() - child.started, kRunLimit) << "a run hung\n" << driver.stderr_tail();
      ++kills;
      merge_kills += end.killed_in_merge;
      fresh = false;
      continue;
    }
    if (nothing_stored(end)) {
      // Killed before the record was written: nothing to resume.
      fresh = true;
      continue;
    }
    SCOPED_TRACE("round " + std::to_string(rounds_finished + 1));
    expect_whole(driver, end, body);
    if (HasFatalFailure()) return;
    ++rounds_finished;
    if (kills >= kKills) break;
    driver.next_round();
    fresh = true;
  }
  std::cout << "process-kill: " << kills << " kills (" << merge_kills
            << " in the middle of a merge), " << rounds_finished << " files whole" << std::endl;
}

// A stream whose picture is one file is one segment: each start after a
// kill asks for the rest of that file, not for all of it again.
TEST_F(ProcessKillTest, AKilledOneFileStreamGoesOnWhereItStopped) {
  if (std::string_view(build::bench_program()).empty())
    GTEST_SKIP() << "built without velmora-bench";
  constexpr std::uint64_t kSize = 3'000'000;
  const Body body = Body::generated(kSize, 11);
  server_.serve("/d/video.mp4", {.body = body, .bytes_per_second = 1'000'000});
  server_.serve("/d/stream.mpd", {.body = Body::text(R"(<MPD mediaPresentationDuration="PT9S">
  <AdaptationSet contentType="video"><Representation id="v" mimeType="video/mp4" height="240"
    bandwidth="1"><BaseURL>video.mp4</BaseURL></Representation></AdaptationSet></MPD>)")});
  CrashDriver driver(root_, server_.url("/d/stream.mpd"));
  // No ffmpeg in the child: the picture is placed as it was served.
  const fs::path no_programs = root_ / "bin";
  fs::create_directories(no_programs);
  const std::vector<std::string> environment = {"PATH=" + no_programs.string()};
  driver.next_round();
  bool fresh = true;
  for (const std::uint64_t kill_at : {kSize / 3, kSize * 2 / 3}) {
    const Child child = driver.spawn(!fresh, environment);
    ASSERT_GT(child.pid, 0);
    int status = 0;
    while (server_.body_bytes_sent("/d/video.mp4") < kill_at) {
      ASSERT_EQ(::waitpid(child.pid, &status, WNOHANG), 0)
          << "ended before the kill\n"
          << driver.last_report() << driver.stderr_tail();
      ASSERT_LT(Clock::now() - child.started, kRunLimit) << "a run hung\n" << driver.stderr_tail();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, &status, 0);
    std::cout << "killed after " << server_.body_bytes_sent("/d/video.mp4") << " B served"
              << std::endl;
    fresh = false;
  }
  const Child last = driver.spawn(true, environment);
  const RunEnd end = driver.run(last, KillAt::transfer, Clock::time_point::max());
  expect_whole(driver, end, body);
  const std::uint64_t served = server_.body_bytes_sent("/d/video.mp4");
  std::cout << "one-file stream killed twice: " << served << " B served for " << kSize << " B ("
            << static_cast<double>(served) / static_cast<double>(kSize) << "x)" << std::endl;
  // What each killed run had received but not yet written is asked again.
  EXPECT_LE(served, kSize + 2 * 256 * 1024);
  const std::vector<RecordedRequest> asked = server_.requests_to("/d/video.mp4");
  ASSERT_EQ(asked.size(), 3u);
  for (std::size_t i = 1; i < asked.size(); ++i) {
    EXPECT_TRUE(asked[i].header("Range").value_or("bytes=0-") != "bytes=0-")
        << "start " << i + 1 << " asked from the first byte";
  }
}

// The merge step by step: the process is killed right after its first
// step, then after its second, and so on, each time in a new round that is
// then resumed; every round must end with the served bytes. Once with parts
// released one by one (a journal beside them), once with all parts kept
// until the file is in place. The last step is the Completed write, after
// which only the clean-up is left: the start that follows does it.
TEST_F(ProcessKillTest, AKillAfterEveryMergeStepResumesToTheServedBytes) {
  if (std::string_view(build::bench_program()).empty())
    GTEST_SKIP() << "built without velmora-bench";
  const Body body = Body::generated(4'000'000, 7);
  server_.serve("/crash.bin", {.body = body});
  CrashDriver driver(root_, server_.url("/crash.bin"));
  for (const char* release : {"1", "100000000"}) {
    for (int kill_at = 1;; ++kill_at) {
      SCOPED_TRACE(std::string("release after ") + release + " bytes, killed after step " +
                   std::to_string(kill_at));
      driver.next_round();
      const std::string release_bytes = std::string("VELMORA_BENCH_MERGE_RELEASE_BYTES=") + release;
      const Child first = driver.spawn(
          false, {release_bytes, "VELMORA_BENCH_KILL_AFTER_MERGE_STEP=" + std::to_string(kill_at)});
      ASSERT_GT(first.pid, 0);
      const RunEnd ended = driver.run(first, KillAt::transfer, Clock::time_point::max());
      ASSERT_FALSE(ended.killed) << "a run hung\n" << driver.stderr_tail();
      if (ended.exit_code == 0) {
        expect_whole(driver, ended, body);
        break;  // past the last step: the merge ran to its end
      }
      ASSERT_EQ(ended.exit_code, 128 + SIGKILL) << ended.report << driver.stderr_tail();
      const Child again = driver.spawn(true, {release_bytes});
      const RunEnd resumed = driver.run(again, KillAt::transfer, Clock::time_point::max());
      expect_whole(driver, resumed, body);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace velmora::testkit
