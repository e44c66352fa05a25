// A batch of addresses added in one step: one transaction for all its rows,
// free names among themselves, the page's probed values laid on at once, and
// its starts handed to one task that starts every one.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "tests/core/core_test_fixture.hpp"
#include "tests/support/test_body.hpp"

namespace velmora::testkit {
namespace {

using CoreBatchAddTest = CoreFixture;

BatchDownloadRequest entry(std::string url, std::optional<ProbedInfo> probed = std::nullopt) {
  return BatchDownloadRequest{std::move(url), std::move(probed), std::nullopt, std::nullopt};
}

std::size_t count_of(EventLog& log, const auto& match) {
  std::size_t count = 0;
  for (const CoreEvent& event : log.all()) count += match(event) ? 1 : 0;
  return count;
}

bool limit_to(Core& core, int downloads, int segments) {
  Settings settings = core.current_settings();
  settings.max_concurrent_downloads = downloads;
  settings.default_segments = segments;
  return core.apply_settings(settings).ok();
}

TEST_F(CoreBatchAddTest, OneTransactionFreeNamesAndTheProbedValuesLaidOnAtOnce) {
  Core& core = start_core();
  const std::uint64_t commits_before = core.download_manager->pool()->pool().commits();
  const struct {
    BatchDownloadRequest request;
    const char* name;  // nullptr: refused
  } cases[] = {
      {entry(server_.url("/a.bin"),
             ProbedInfo{"http://127.0.0.1/final", 42, "Report.pdf", std::nullopt}),
       "Report.pdf"},
      {entry(server_.url("/same.bin")), "same.bin"},
      {entry(server_.url("/same.bin")), "same (1).bin"},
      {entry("not an address"), nullptr},
      // A probed name taken by an earlier entry of the batch.
      {entry(server_.url("/b.bin"),
             ProbedInfo{std::nullopt, std::nullopt, "same.bin", std::nullopt}),
       "same (2).bin"},
  };
  std::vector<BatchDownloadRequest> requests;
  for (const auto& c : cases) requests.push_back(c.request);

  const auto results = core.add_downloads(requests, destination(), nil_uuid(), std::nullopt,
                                          /*start=*/false);

  ASSERT_EQ(results.size(), std::size(cases));
  std::set<Uuid> ids;
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(cases[i].request.url);
    if (cases[i].name == nullptr) {
      ASSERT_FALSE(results[i].ok());
      EXPECT_EQ(results[i].error().kind, CoreErrorKind::InvalidUrl);
      continue;
    }
    ASSERT_TRUE(results[i].ok());
    const Download saved = stored(results[i]->id);
    EXPECT_EQ(saved.filename, cases[i].name);
    EXPECT_EQ(saved.status, DownloadStatus::Queued);
    EXPECT_EQ(saved.destination, destination());
    ids.insert(saved.id);
  }
  const Download probed = stored(results[0]->id);
  EXPECT_EQ(probed.size, 42u);
  EXPECT_EQ(probed.final_url, "http://127.0.0.1/final");
  // Every row in one write transaction.
  EXPECT_EQ(core.download_manager->pool()->pool().commits(), commits_before + 1);
  // Each stored record announced once, already in its final form; every
  // name came from the page or from a path with an extension, so the
  // server was never asked.
  EXPECT_EQ(count_of(*events_,
                     [&](const CoreEvent& e) {
                       const auto* added = std::get_if<events::DownloadAdded>(&e);
                       return added != nullptr && ids.contains(added->download.id);
                     }),
            ids.size());
  EXPECT_EQ(count_of(*events_,
                     [](const CoreEvent& e) {
                       return std::holds_alternative<events::DownloadUpdated>(e);
                     }),
            0u);
  EXPECT_TRUE(server_.requests_to("/a.bin").empty());
  EXPECT_TRUE(server_.requests_to("/same.bin").empty());
}

// More entries than transfer slots: the first take their slots, the rest wait
// as Queued and start as slots come free, and every file arrives whole.
TEST_F(CoreBatchAddTest, AStartedBatchRunsEveryEntryThroughTheSlots) {
  constexpr int kEntries = 12;
  Core& core = start_core();
  ASSERT_TRUE(limit_to(core, 3, 2));
  std::vector<BatchDownloadRequest> requests;
  std::vector<Body> bodies;
  for (int i = 0; i < kEntries; ++i) {
    bodies.push_back(Body::generated(64 * 1024 + i, static_cast<std::uint32_t>(i + 1)));
    const std::string path = "/f" + std::to_string(i) + ".bin";
    server_.serve(path, {.body = bodies.back()});
    requests.push_back(entry(server_.url(path)));
  }

  const auto results =
      core.add_downloads(requests, destination(), nil_uuid(), std::nullopt, /*start=*/true);

  ASSERT_EQ(results.size(), static_cast<std::size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) {
    ASSERT_TRUE(results[i].ok());
    ASSERT_TRUE(events_->wait_for_status(results[i]->id, DownloadStatus::Completed))
        << i << "\n"
        << logs_.dump();
    EXPECT_EQ(file_sha256_hex(destination() / ("f" + std::to_string(i) + ".bin")),
              bodies[i].sha256_hex());
  }
}

// A started batch whose review found each file's size and range support:
// the transfers open on a plan made from those, so the server hears no
// second HEAD; an entry the review knows less of is still probed first.
TEST_F(CoreBatchAddTest, AStartedBatchAsksNothingTheReviewFoundAlready) {
  Core& core = start_core();
  Settings settings = core.current_settings();
  settings.default_segments = 3;
  ASSERT_TRUE(core.apply_settings(settings).ok());
  const std::uint64_t size = 3 * 1024 * 1024 + 17;
  const struct {
    const char* path;
    std::optional<ProbedInfo> probed;
    std::size_t heads;
    std::size_t segments;
  } cases[] = {
      {"/ranged.bin", ProbedInfo{std::nullopt, size, "ranged.bin", true}, 0, 3},
      {"/whole.bin", ProbedInfo{std::nullopt, size, "whole.bin", false}, 0, 1},
      {"/named.bin", ProbedInfo{std::nullopt, std::nullopt, "named.bin", std::nullopt}, 1, 3},
      {"/unprobed.bin", std::nullopt, 1, 3},
  };
  std::vector<BatchDownloadRequest> requests;
  std::vector<Body> bodies;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    bodies.push_back(Body::generated(size, static_cast<std::uint32_t>(i + 7)));
    server_.serve(cases[i].path, {.body = bodies.back()});
    requests.push_back(entry(server_.url(cases[i].path), cases[i].probed));
  }

  const auto results =
      core.add_downloads(requests, destination(), nil_uuid(), std::nullopt, /*start=*/true);

  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    ASSERT_TRUE(results[i].ok());
    ASSERT_TRUE(events_->wait_for_status(results[i]->id, DownloadStatus::Completed))
        << logs_.dump();
    EXPECT_EQ(file_sha256_hex(destination() / (std::string(cases[i].path).substr(1))),
              bodies[i].sha256_hex());
    EXPECT_EQ(requests_with(cases[i].path, "HEAD"), cases[i].heads);
    EXPECT_EQ(stored(results[i]->id).segments.size(), cases[i].segments);
  }
}

// Adds a started batch of `entries` files served at 16 KiB/s (paths
// `/<prefix><i>.bin`), then pauses its last `paused` rows, last first, while
// its starts are still being handed out. The rows as stored.
std::vector<Download> add_and_pause_the_last(Core& core, TestServer& server,
                                             const std::filesystem::path& destination,
                                             const std::string& prefix, int entries, int paused,
                                             std::uint64_t bytes) {
  std::vector<BatchDownloadRequest> requests;
  for (int i = 0; i < entries; ++i) {
    const std::string path = "/" + prefix + std::to_string(i) + ".bin";
    server.serve(path, {.body = Body::generated(bytes, static_cast<std::uint32_t>(i + 1)),
                        .bytes_per_second = 16 * 1024});
    requests.push_back(entry(server.url(path)));
  }
  const auto results =
      core.add_downloads(requests, destination, nil_uuid(), std::nullopt, /*start=*/true);
  std::vector<Download> rows;
  for (const auto& result : results) {
    EXPECT_TRUE(result.ok());
    if (result) rows.push_back(clone_download(result.value()));
  }
  for (int i = static_cast<int>(rows.size()) - 1; i >= entries - paused && i >= 0; --i) {
    EXPECT_TRUE(core.pause_download(rows[i].id).ok()) << i;
  }
  return rows;
}

// The user pauses rows of a started batch while its starts are still being
// handed out (last ones first, so the loop meets them paused): those rows
// stay paused and the server never hears of them; the rest run through the
// one slot.
TEST_F(CoreBatchAddTest, RowsPausedBeforeTheBatchStartReachesThemStayPaused) {
  constexpr int kEntries = 300;
  constexpr int kPaused = 60;
  Core& core = start_core();
  ASSERT_TRUE(limit_to(core, 1, 1));
  const auto rows =
      add_and_pause_the_last(core, server_, destination(), "p", kEntries, kPaused, 64 * 1024);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kEntries));
  ASSERT_TRUE(logs_.wait_for("Started a batch of 300 downloads")) << logs_.dump();

  for (int i = kEntries - kPaused; i < kEntries; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored(rows[i].id).status, DownloadStatus::Paused);
    const std::string path = "/p" + std::to_string(i) + ".bin";
    EXPECT_EQ(requests_with(path, "HEAD") + requests_with(path, "GET"), 0u);
  }
}

// With a slot for every row, the batch's starts register their downloads
// while the user pauses rows (last ones first): whether a pause lands before
// a start, between its check and its thread's first step, or after, the row
// ends stored Paused with nothing of it running, and the rows nobody paused
// run.
TEST_F(CoreBatchAddTest, RowsPausedWhileTheBatchStartsThemStayPaused) {
  constexpr int kEntries = 120;
  constexpr int kPaused = 60;
  Core& core = start_core();
  ASSERT_TRUE(limit_to(core, kEntries, 1));
  const auto rows =
      add_and_pause_the_last(core, server_, destination(), "w", kEntries, kPaused, 32 * 1024);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kEntries));
  ASSERT_TRUE(logs_.wait_for("Started a batch of 120 downloads")) << logs_.dump();

  for (int i = 0; i < kEntries; ++i) {
    SCOPED_TRACE(i);
    if (i >= kEntries - kPaused) {
      ASSERT_TRUE(wait_thread_end(rows[i].id));
      EXPECT_EQ(stored(rows[i].id).status, DownloadStatus::Paused);
    } else {
      ASSERT_TRUE(events_->wait_for_status(rows[i].id, DownloadStatus::Completed)) << logs_.dump();
    }
  }
}

}  // namespace
}  // namespace velmora::testkit
