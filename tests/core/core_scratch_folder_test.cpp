// The scratch folder of the data directory is shared by every download
// that chose it, and the one that leaves it empty removes it: never while
// another download still uses it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "tests/core/core_test_fixture.hpp"
#include "tests/support/test_body.hpp"

namespace velmora::testkit {
namespace {

class ScratchFolderTest : public CoreFixture {
 protected:
  Core& start_unlimited() {
    Core& core = start_core();
    Settings settings = core.current_settings();
    settings.max_concurrent_downloads = 0;  // every download starts at once
    settings.max_retries = 0;               // a retry would hide a file that met no folder
    EXPECT_TRUE(core.apply_settings(settings).ok());
    return core;
  }

  Uuid add_and_start(Core& core, const std::string& path, const std::filesystem::path& folder) {
    auto added =
        core.add_download(server_.url(path), folder, nil_uuid(), std::nullopt, std::nullopt, false);
    EXPECT_TRUE(added.ok());
    if (!added.ok()) return Uuid{};
    EXPECT_TRUE(core.resume_download(added->id).ok());
    return added->id;
  }
};

// A download still asking for its size has made the folder and holds
// nothing there yet: another download's completion leaves the folder to it;
// the last one to finish removes it.
TEST_F(ScratchFolderTest, ACompletionLeavesTheFolderOfADownloadStillRunning) {
  Core& core = start_unlimited();
  server_.serve("/held.bin", {.body = Body::generated(4096, 1), .hold_headers = HeaderHold{{}, 1}});
  server_.serve("/quick.bin", {.body = Body::generated(1024, 2)});

  const Uuid held = add_and_start(core, "/held.bin", destination());
  ASSERT_TRUE(server_.wait_for_stalls(1));
  ASSERT_TRUE(std::filesystem::exists(app_scratch()));
  const Uuid quick = add_and_start(core, "/quick.bin", destination());
  ASSERT_TRUE(events_->wait_for_status(quick, DownloadStatus::Completed)) << logs_.dump();
  ASSERT_TRUE(wait_thread_end(quick));
  EXPECT_TRUE(std::filesystem::exists(app_scratch())) << "removed under a running download";

  server_.release_stalls();
  ASSERT_TRUE(events_->wait_for_status(held, DownloadStatus::Completed)) << logs_.dump();
  ASSERT_TRUE(wait_thread_end(held));
  EXPECT_FALSE(std::filesystem::exists(app_scratch())) << "left behind, empty";
}

// The data directory's scratch folder is shared, and a download that
// completes removes it once empty: exactly when the others make it again and
// create their validators, range notes and parts there. Tiny files started
// together, round after round, must all complete. Half the servers send an
// ETag, so validator files are created there besides the parts.
TEST_F(ScratchFolderTest, TinyDownloadsStartedTogetherAllCompleteAroundTheSharedScratchFolder) {
  constexpr int kDownloads = 16;
  constexpr int kRounds = 50;
  Core& core = start_unlimited();

  std::vector<Body> bodies;
  for (int i = 0; i < kDownloads; ++i) {
    bodies.push_back(Body::generated(512 + 64 * i, static_cast<std::uint64_t>(i) + 1));
    Resource resource{.body = bodies.back()};
    if (i % 2 == 0) resource.headers = {{"ETag", fmt::format("\"v{}\"", i)}};
    server_.serve(fmt::format("/tiny/{}.bin", i), std::move(resource));
  }

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    const std::filesystem::path folder = destination() / std::to_string(round);
    std::vector<Uuid> started;
    for (int i = 0; i < kDownloads; ++i) {
      started.push_back(add_and_start(core, fmt::format("/tiny/{}.bin", i), folder));
    }
    for (int i = 0; i < kDownloads; ++i) {
      const Uuid& id = started[static_cast<std::size_t>(i)];
      ASSERT_TRUE(wait_thread_end(id)) << i;
      const Download record = stored(id);
      ASSERT_EQ(record.status, DownloadStatus::Completed)
          << record.filename << ": " << record.error.value_or("") << "\n"
          << logs_.dump();
      EXPECT_EQ(file_sha256_hex(folder / record.filename),
                bodies[static_cast<std::size_t>(i)].sha256_hex());
    }
    EXPECT_FALSE(std::filesystem::exists(app_scratch())) << "left behind, empty";
  }
}

}  // namespace
}  // namespace velmora::testkit
