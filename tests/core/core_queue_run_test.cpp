// A queue's Start all and Pause all on the real engine, with its transfer
// slots, its queue advance and a loopback server: the start and the advance
// together run every download the start found, and the stop leaves nothing
// of the queue running or waiting to run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/core.hpp"
#include "tests/core/core_test_fixture.hpp"

namespace velmora::testkit {
namespace {

using ::testing::Contains;
using ::testing::Not;

constexpr std::uint64_t kKiB = 1024;

class CoreQueueRunTest : public CoreFixture {
 protected:
  Core& start_with_cap(std::uint32_t max_at_once) {
    return start_core_with([&](Settings& settings) {
      settings.max_concurrent_downloads = max_at_once;
      settings.default_segments = 1;
    });
  }

  Uuid make_queue(std::uint32_t max_concurrent) {
    QueueOptions options;
    options.max_concurrent = max_concurrent;
    auto queue = core_->queue_manager->create_queue("Run", options);
    EXPECT_TRUE(queue.ok());
    return queue.ok() ? queue->id : Uuid{};
  }

  // A stored download of `queue_id`, not started, left in `status`; its
  // body (distinct per name) stalls after its first KiB as `stall` says.
  Uuid add_in(const std::string& name, Uuid queue_id, DownloadStatus status,
              std::optional<Stall> stall) {
    if (stall) stall->after_bytes = kKiB;
    server_.serve("/" + name, {.body = body_of(name), .stall = stall});
    auto added = core_->add_download(server_.url("/" + name), destination(), queue_id, std::nullopt,
                                     std::nullopt, false);
    EXPECT_TRUE(added.ok());
    if (!added.ok()) return Uuid{};
    const Uuid id = added->id;
    if (status == DownloadStatus::Paused) {
      EXPECT_TRUE(core_->pause_download(id).ok());
    } else if (status != DownloadStatus::Queued) {
      EXPECT_TRUE(core_->download_manager->pool()->update_status(id, status, "refused").ok());
    }
    EXPECT_EQ(stored(id).status, status);
    return id;
  }

  Body body_of(const std::string& name) const {
    return Body::generated(64 * kKiB, std::hash<std::string>{}(name));
  }

  bool file_exact(const std::string& name) {
    return file_sha256_hex(destination() / name) == body_of(name).sha256_hex();
  }

  // The most downloads among `within` announced Downloading together.
  std::size_t most_running_within(const std::set<Uuid>& within) {
    std::set<Uuid> running;
    std::size_t most = 0;
    for (const CoreEvent& event : events_->all()) {
      const auto* changed = std::get_if<events::DownloadStatusChanged>(&event);
      if (changed == nullptr || !within.contains(changed->id)) continue;
      if (changed->status == DownloadStatus::Downloading) {
        running.insert(changed->id);
      } else {
        running.erase(changed->id);
      }
      most = std::max(most, running.size());
    }
    return most;
  }

  // The statuses announced for `id` from event number `from` on.
  std::vector<DownloadStatus> statuses_since(std::size_t from, const Uuid& id) {
    std::vector<DownloadStatus> found;
    const auto& all = events_->all();
    for (std::size_t i = from; i < all.size(); ++i) {
      const auto* changed = std::get_if<events::DownloadStatusChanged>(&all[i]);
      if (changed != nullptr && changed->id == id) found.push_back(changed->status);
    }
    return found;
  }
};

// Seven startable downloads in a queue that runs two at a time, as after a
// restart or a Pause all: the start runs two, the advance the rest, two at
// a time, until none is left; only then is the queue completed. One of
// them, paused by the user while it waits for its turn, is not started.
TEST_F(CoreQueueRunTest, StartAllRunsEveryStartableDownloadAndThenCompletesTheQueue) {
  Core& core = start_with_cap(0);
  const Uuid queue = make_queue(2);
  const Stall first_answer{.attempts = 1};
  using S = DownloadStatus;
  const std::vector<std::pair<std::string, S>> table{
      {"meanwhile.bin", S::Paused}, {"p1.bin", S::Paused}, {"f1.bin", S::Failed},
      {"q1.bin", S::Queued},        {"p2.bin", S::Paused}, {"f2.bin", S::Failed},
      {"p3.bin", S::Paused}};
  std::vector<Uuid> ids;
  for (const auto& [name, status] : table) ids.push_back(add_in(name, queue, status, first_answer));
  const Uuid meanwhile = ids.front();

  ASSERT_TRUE(core.start_queue(queue).ok());
  ASSERT_TRUE(server_.wait_for_stalls(2)) << logs_.dump();
  // The two newest run; the rest wait for their turn, whatever they were.
  for (std::size_t i = 0; i + 2 < ids.size(); ++i) {
    SCOPED_TRACE(table[i].first);
    EXPECT_EQ(stored(ids[i]).status, DownloadStatus::Queued);
  }
  ASSERT_TRUE(core.pause_download(meanwhile).ok());

  for (const auto& [name, status] : table) {
    server_.modify("/" + name, [](Resource& resource) { resource.stall.reset(); });
  }
  server_.release_stalls();
  for (std::size_t i = 1; i < ids.size(); ++i) {
    SCOPED_TRACE(table[i].first);
    ASSERT_TRUE(events_->wait_for_status(ids[i], DownloadStatus::Completed)) << logs_.dump();
    EXPECT_TRUE(file_exact(table[i].first));
  }
  ASSERT_TRUE(events_->wait_for([&](const CoreEvent& event) {
    return event == CoreEvent{events::QueueCompleted{queue}};
  })) << logs_.dump();

  // Completed only once the last of them had.
  const auto completed_at = events_->index_of(
      [&](const CoreEvent& event) { return event == CoreEvent{events::QueueCompleted{queue}}; });
  for (std::size_t i = 1; i < ids.size(); ++i) {
    const auto done_at = events_->index_of([&](const CoreEvent& event) {
      return event == CoreEvent{events::DownloadStatusChanged{ids[i], DownloadStatus::Completed,
                                                              std::nullopt}};
    });
    ASSERT_TRUE(done_at && completed_at);
    EXPECT_LT(*done_at, *completed_at) << table[i].first;
  }
  EXPECT_EQ(most_running_within({ids.begin(), ids.end()}), 2u);
  EXPECT_EQ(stored(meanwhile).status, DownloadStatus::Paused);
  EXPECT_THAT(events_->statuses(meanwhile), Not(Contains(DownloadStatus::Downloading)));
  EXPECT_EQ(requests_with("/meanwhile.bin", "GET"), 0u);
}

// Pause all while two of the queue's downloads run and three wait for one
// of the engine's two transfer slots: the waits are withdrawn before the
// running ones free their slots, so the slots go to a download of another
// queue that waits behind them, and none of the queue's runs again. The
// two that waited only for the queue's turn stay Queued for its next start.
TEST_F(CoreQueueRunTest, PauseAllLeavesNothingOfTheQueueRunningOrWaitingForASlot) {
  Core& core = start_with_cap(2);
  const Uuid queue = make_queue(5);
  const Stall every_answer{.attempts = 0};
  using S = DownloadStatus;
  struct Row {
    const char* name;
    S before;
    S after_stop;
    bool paused_meanwhile = false;
  };
  // Created in this order; the start takes the newest first.
  const std::vector<Row> table{
      {"turn-paused.bin", S::Paused, S::Queued}, {"turn-failed.bin", S::Failed, S::Queued},
      {"wait-queued.bin", S::Queued, S::Paused}, {"wait-paused.bin", S::Paused, S::Paused, true},
      {"wait-failed.bin", S::Failed, S::Paused}, {"run-queued.bin", S::Queued, S::Paused},
      {"run-paused.bin", S::Paused, S::Paused},
  };
  std::vector<Uuid> ids;
  for (const Row& row : table) ids.push_back(add_in(row.name, queue, row.before, every_answer));

  ASSERT_TRUE(core.start_queue(queue).ok());
  ASSERT_TRUE(server_.wait_for_stalls(2)) << logs_.dump();
  const Uuid other = add_in("other.bin", nil_uuid(), S::Paused, std::nullopt);
  ASSERT_TRUE(core.resume_download(other).ok());
  const std::vector<Uuid> waiting = core.download_manager->slots().waiting();
  EXPECT_EQ(waiting, (std::vector<Uuid>{ids[4], ids[3], ids[2], other}));
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].paused_meanwhile) ASSERT_TRUE(core.pause_download(ids[i]).ok());
  }

  const std::size_t before_stop = events_->all().size();
  ASSERT_TRUE(core.stop_queue(queue).ok());
  EXPECT_FALSE(core.queue_manager->is_queue_running(queue));
  server_.release_stalls();
  ASSERT_TRUE(events_->wait_for_status(other, DownloadStatus::Completed)) << logs_.dump();

  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].name);
    EXPECT_EQ(stored(ids[i]).status, table[i].after_stop);
    EXPECT_FALSE(core.download_manager->is_active(ids[i]));
    EXPECT_THAT(statuses_since(before_stop, ids[i]), Not(Contains(DownloadStatus::Downloading)));
    if (table[i].after_stop == S::Queued || std::string(table[i].name).starts_with("wait-")) {
      EXPECT_EQ(requests_with(std::string("/") + table[i].name, "GET"), 0u);
    }
  }
  EXPECT_TRUE(core.download_manager->slots().waiting().empty());
}

}  // namespace
}  // namespace velmora::testkit
