// The two engine-wide settings of the Downloads page: the global speed
// limit (one bucket shared by every download without a limit of its own)
// and the cap on downloads that transfer at once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/core.hpp"
#include "core/media/media_start.hpp"
#include "tests/core/core_test_fixture.hpp"

namespace velmora::testkit {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

constexpr std::uint64_t kKiB = 1024;

class CoreLimitsTest : public CoreFixture {
 protected:
  Core& start_with(std::uint32_t max_at_once, std::optional<std::uint64_t> global_limit = {},
                   CoreOptions options = {}) {
    Core& core = start_core(std::move(options));
    Settings next = core.current_settings();
    next.max_concurrent_downloads = max_at_once;
    next.global_speed_limit = global_limit;
    next.default_segments = 1;
    EXPECT_TRUE(core.apply_settings(next).ok());
    return core;
  }

  void change_settings(const std::function<void(Settings&)>& change) {
    Settings next = core_->current_settings();
    change(next);
    ASSERT_TRUE(core_->apply_settings(next).ok());
  }

  // A stored, not started download whose body stalls after its first KiB
  // (in its first answer only) until the test releases the stalls.
  Uuid add_stalling(const std::string& name, Uuid queue_id = nil_uuid()) {
    server_.serve("/" + name, {.body = Body::generated(64 * kKiB),
                               .stall = Stall{.after_bytes = kKiB, .attempts = 1}});
    auto added = core_->add_download(server_.url("/" + name), destination(), queue_id, std::nullopt,
                                     std::nullopt, false);
    EXPECT_TRUE(added.ok());
    return added.ok() ? added->id : Uuid{};
  }

  // The ids announced Downloading, in order, and the most that were
  // Downloading together (overall and among `within`) at any event.
  struct Flow {
    std::vector<Uuid> started;
    std::size_t most_at_once = 0;
    std::size_t most_within = 0;
  };
  Flow flow(const std::set<Uuid>& within = {}) {
    Flow seen;
    std::set<Uuid> downloading;
    for (const CoreEvent& event : events_->all()) {
      const auto* changed = std::get_if<events::DownloadStatusChanged>(&event);
      if (changed == nullptr) continue;
      if (changed->status == DownloadStatus::Downloading) {
        if (downloading.insert(changed->id).second) seen.started.push_back(changed->id);
      } else {
        downloading.erase(changed->id);
      }
      seen.most_at_once = std::max(seen.most_at_once, downloading.size());
      seen.most_within =
          std::max(seen.most_within, static_cast<std::size_t>(std::count_if(
                                         downloading.begin(), downloading.end(),
                                         [&](const Uuid& id) { return within.contains(id); })));
    }
    return seen;
  }

  bool all_completed(const std::vector<Uuid>& ids) {
    return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) {
      return events_->wait_for_status(id, DownloadStatus::Completed);
    });
  }
};

TEST_F(CoreLimitsTest, StartsBeyondTheCapWaitQueuedAndRunInTheOrderAsked) {
  Core& core = start_with(2);
  std::vector<Uuid> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(add_stalling(fmt::format("file{}.bin", i)));
  for (const Uuid& id : ids) ASSERT_TRUE(core.resume_download(id).ok());
  ASSERT_TRUE(server_.wait_for_stalls(2));

  // The four beyond the cap are stored and announced Queued.
  for (int i = 2; i < 6; ++i) {
    EXPECT_EQ(stored(ids[i]).status, DownloadStatus::Queued);
    EXPECT_THAT(events_->statuses(ids[i]), ElementsAre(DownloadStatus::Queued));
  }
  // A waiting download paused leaves the line; started again, it waits
  // behind the others.
  ASSERT_TRUE(core.pause_download(ids[3]).ok());
  ASSERT_TRUE(core.resume_download(ids[3]).ok());
  // Started again while waiting, a download keeps its place.
  ASSERT_TRUE(core.resume_download(ids[4]).ok());

  // Each release ends the two running downloads and so hands both slots on
  // together: the order shows from one pair to the next.
  const std::vector<std::vector<Uuid>> pairs{{ids[0], ids[1]}, {ids[2], ids[4]}, {ids[5], ids[3]}};
  for (std::size_t stalls = 2; stalls <= 6; stalls += 2) {
    ASSERT_TRUE(server_.wait_for_stalls(stalls)) << logs_.dump();
    server_.release_stalls();
  }
  ASSERT_TRUE(all_completed(ids)) << logs_.dump();

  const Flow seen = flow();
  ASSERT_EQ(seen.started.size(), 6u);
  for (std::size_t pair = 0; pair < pairs.size(); ++pair) {
    SCOPED_TRACE(pair);
    EXPECT_THAT(
        std::vector<Uuid>(seen.started.begin() + 2 * pair, seen.started.begin() + 2 * pair + 2),
        UnorderedElementsAreArray(pairs[pair]));
  }
  EXPECT_EQ(seen.most_at_once, 2u);
  EXPECT_THAT(events_->statuses(ids[3]),
              ElementsAre(DownloadStatus::Queued, DownloadStatus::Paused, DownloadStatus::Queued,
                          DownloadStatus::Downloading, DownloadStatus::Completed));
}

// A slot that comes free after a start found none, but before it stored
// and announced Queued, starts it only after that Queued: the running
// download is neither stored nor shown Queued.
TEST_F(CoreLimitsTest, ASlotFreedWhileAStartTurnsQueuedStartsItAfterItsQueued) {
  Uuid holder;
  Uuid late;
  CoreOptions options;
  options.manager.before_wait_stored = [&](const Uuid& id) {
    if (id != late) return;
    ASSERT_TRUE(core_->pause_download(holder).ok());
    // The slot the holder frees once its task has ended is handed to
    // `late`, whose start is held back (and logged) until this wait's Queued
    // is out.
    const std::string held_back = fmt::format("free for waiting download {};", uuid_text(late));
    EXPECT_TRUE(logs_.wait_for(held_back)) << logs_.dump();
  };
  Core& core = start_with(1, {}, std::move(options));
  holder = add_stalling("holder.bin");
  late = add_stalling("late.bin");
  ASSERT_TRUE(core.resume_download(holder).ok());
  ASSERT_TRUE(server_.wait_for_stalls(1));
  ASSERT_TRUE(core.resume_download(late).ok());

  ASSERT_TRUE(events_->wait_for_status(late, DownloadStatus::Downloading)) << logs_.dump();
  EXPECT_EQ(stored(late).status, DownloadStatus::Downloading);
  EXPECT_THAT(events_->statuses(late),
              ElementsAre(DownloadStatus::Queued, DownloadStatus::Downloading));
  ASSERT_TRUE(server_.wait_for_stalls(2)) << logs_.dump();
  server_.release_stalls();
  ASSERT_TRUE(all_completed({late})) << logs_.dump();
}

// A pause and then a resume sent as a waiting download's start stores
// Downloading, while another download waits for the slot the pause frees:
// the resume waits for a slot, and the download completes. The start's
// Downloading used to land after the resume's Queued; the start, seeing the
// pause, then stored Paused over it, and the slot's start later found the
// download paused and dropped the resume.
TEST_F(CoreLimitsTest, APauseAndResumeAsAStartStoresDownloadingLeaveTheDownloadResumed) {
  Uuid first;
  std::jthread sender;
  std::atomic<bool> sent{false};
  CoreOptions options;
  options.manager.before_start_stored = [&](const Uuid& id) {
    if (id != first || sender.joinable()) return;
    sender = std::jthread([&] {
      EXPECT_TRUE(core_->pause_download(first).ok());
      EXPECT_TRUE(core_->resume_download(first).ok());
      sent = true;
    });
    // The pause waits for this start now, so nothing comes; without the
    // wait both landed meanwhile.
    for (int i = 0; i < 50 && !sent; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  Core& core = start_with(1, {}, std::move(options));
  const Uuid holder = add_stalling("holder.bin");
  server_.serve("/first.bin", {.body = Body::generated(4 * kKiB)});
  auto added = core.add_download(server_.url("/first.bin"), destination(), nil_uuid(), std::nullopt,
                                 std::nullopt, false);
  ASSERT_TRUE(added.ok());
  first = added->id;
  const Uuid other = add_stalling("other.bin");
  ASSERT_TRUE(core.resume_download(holder).ok());
  ASSERT_TRUE(server_.wait_for_stalls(1));
  ASSERT_TRUE(core.resume_download(first).ok());
  ASSERT_TRUE(core.resume_download(other).ok());

  // The holder ends; `first` starts and is paused and resumed, keeping its
  // slot (its task had not ended); `other` takes it once `first` has ended.
  server_.release_stalls();
  ASSERT_TRUE(server_.wait_for_stalls(2)) << logs_.dump();
  sender = {};
  ASSERT_TRUE(sent);
  ASSERT_TRUE(core.download_manager->download_thread(first).wait_for(std::chrono::seconds(10)));
  server_.release_stalls();

  ASSERT_TRUE(all_completed({holder, other, first})) << logs_.dump();
  EXPECT_EQ(stored(first).status, DownloadStatus::Completed);
}

// The same for a stream, which has no record to start from until its wait
// is stored: the slot freed meanwhile starts it once its Queued is out.
TEST_F(CoreLimitsTest, AStreamHandedASlotWhileItsWaitIsStoredStartsAfterItsQueued) {
  Uuid holder;
  Uuid stream;
  CoreOptions options;
  options.manager.before_wait_stored = [&](const Uuid& id) {
    stream = id;
    ASSERT_TRUE(core_->pause_download(holder).ok());
    // Its start is held back (logged then), or ran and found no record.
    const std::string held_back = fmt::format("free for waiting download {};", uuid_text(id));
    const std::string ran = fmt::format("Failed to start waiting download {}", uuid_text(id));
    for (int i = 0; i < 200 && !logs_.contains(held_back) && !logs_.contains(ran); ++i) {
      logs_.wait_for(ran, std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(logs_.contains(held_back) || logs_.contains(ran)) << logs_.dump();
  };
  Core& core = start_with(1, {}, std::move(options));
  change_settings([&](Settings& s) { s.default_download_path = destination().string(); });
  server_.serve("/s/seg0.ts", {.body = Body::generated(4 * kKiB, 1)});
  server_.serve("/s/index.m3u8",
                {.body = Body::text("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg0.ts\n"
                                    "#EXT-X-ENDLIST\n")});
  holder = add_stalling("holder.bin");
  ASSERT_TRUE(core.resume_download(holder).ok());
  ASSERT_TRUE(server_.wait_for_stalls(1));

  MediaStartRequest request;
  request.master_url = server_.url("/s/index.m3u8");
  request.protocol = MediaProtocol::hls;
  request.start_now = true;
  const auto started = start_media_download(core.media_engine(), std::move(request));
  ASSERT_TRUE(started.ok()) << logs_.dump();
  ASSERT_EQ(started->id, stream);

  ASSERT_TRUE(events_->wait_for_status(stream, DownloadStatus::Downloading)) << logs_.dump();
  const auto statuses = events_->statuses(stream);
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_THAT(std::vector(statuses.begin(), statuses.begin() + 2),
              ElementsAre(DownloadStatus::Queued, DownloadStatus::Downloading));
  server_.release_stalls();
  ASSERT_TRUE(all_completed({stream})) << logs_.dump();
}

// A download paused or cancelled while its size probe waits on a server
// that took the connection and never answers ends that probe there: its
// slot goes to the next download at once, not once the probe's two minutes
// have run out (the next row stayed Queued for 98 s), and the silent
// server's connection is closed.
TEST_F(CoreLimitsTest, AStopDuringAProbeThatGetsNoAnswerHandsTheSlotOnAtOnce) {
  struct Case {
    const char* name;
    std::function<CoreStatus(Core&, const Uuid&)> stop;
    DownloadStatus ends_as;
  };
  const std::vector<Case> cases{
      {"pause", [](Core& core, const Uuid& id) { return core.pause_download(id); },
       DownloadStatus::Paused},
      {"cancel", [](Core& core, const Uuid& id) { return core.cancel_download(id); },
       DownloadStatus::Cancelled},
  };
  Core& core = start_with(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string silent_path = fmt::format("/silent-{}.bin", c.name);
    server_.serve(silent_path,
                  {.body = Body::generated(4 * kKiB, 1), .hold_headers = HeaderHold{}});
    const std::string next_path = fmt::format("/next-{}.bin", c.name);
    const Body next_body = Body::generated(8 * kKiB, 2);
    server_.serve(next_path, {.body = next_body});
    auto silent = core.add_download(server_.url(silent_path), destination(), nil_uuid(),
                                    std::nullopt, std::nullopt, false);
    auto next = core.add_download(server_.url(next_path), destination(), nil_uuid(), std::nullopt,
                                  std::nullopt, false);
    ASSERT_TRUE(silent.ok() && next.ok());
    const std::size_t holds = server_.stalls_begun();
    ASSERT_TRUE(core.resume_download(silent->id).ok());
    ASSERT_TRUE(server_.wait_for_stalls(holds + 1)) << logs_.dump();
    ASSERT_TRUE(core.resume_download(next->id).ok());
    ASSERT_EQ(stored(next->id).status, DownloadStatus::Queued);

    ASSERT_TRUE(c.stop(core, silent->id).ok());
    ASSERT_TRUE(events_->wait_for_status(next->id, DownloadStatus::Completed)) << logs_.dump();
    EXPECT_EQ(file_sha256_hex(destination() / stored(next->id).filename), next_body.sha256_hex());
    EXPECT_TRUE(server_.wait_until_idle()) << "the probe still waits for its answer";
    EXPECT_EQ(stored(silent->id).status, c.ends_as);
    EXPECT_EQ(events_->statuses(silent->id).back(), c.ends_as);
    EXPECT_EQ(server_.requests_to(silent_path).size(), 1u) << "the probe went on after the stop";
  }
  EXPECT_EQ(flow().most_at_once, 1u);
}

TEST_F(CoreLimitsTest, AQueueKeepsItsOwnLimitInsideTheCap) {
  Core& core = start_with(2);
  QueueOptions options;
  options.max_concurrent = 1;
  auto queue = core.queue_manager->create_queue("one at a time", options);
  ASSERT_TRUE(queue.ok());

  std::vector<Uuid> outside;
  for (int i = 0; i < 2; ++i) outside.push_back(add_stalling(fmt::format("outside{}.bin", i)));
  std::vector<Uuid> inside;
  for (int i = 0; i < 3; ++i) inside.push_back(add_stalling(fmt::format("in{}.bin", i), queue->id));

  ASSERT_TRUE(core.resume_download(outside[0]).ok());
  ASSERT_TRUE(core.start_queue(queue->id).ok());
  ASSERT_TRUE(core.resume_download(outside[1]).ok());
  ASSERT_TRUE(server_.wait_for_stalls(2));
  EXPECT_TRUE(core.queue_port()->waits_for_slot(outside[1]));

  for (std::size_t stalls = 2; stalls <= 5; ++stalls) {
    ASSERT_TRUE(server_.wait_for_stalls(stalls)) << logs_.dump();
    server_.release_stalls();
  }
  std::vector<Uuid> all = outside;
  all.insert(all.end(), inside.begin(), inside.end());
  ASSERT_TRUE(all_completed(all)) << logs_.dump();

  const Flow seen = flow({inside.begin(), inside.end()});
  EXPECT_EQ(seen.most_at_once, 2u);
  EXPECT_EQ(seen.most_within, 1u);
  EXPECT_THAT(seen.started, UnorderedElementsAreArray(all));
}

TEST_F(CoreLimitsTest, ChangingEitherSettingActsOnRunningAndWaitingDownloads) {
  Core& core = start_with(1, 2048);
  const Uuid first = add_stalling("first.bin");
  const Uuid own = add_stalling("own.bin");
  const Uuid waiting = add_stalling("waiting.bin");
  ASSERT_TRUE(core.update_active_speed_limit(own, 500'000, 500'000).ok());

  ASSERT_TRUE(core.resume_download(first).ok());
  ASSERT_TRUE(server_.wait_for_stalls(1));
  ASSERT_TRUE(core.resume_download(own).ok());
  ASSERT_TRUE(core.resume_download(waiting).ok());
  EXPECT_EQ(core.download_manager->active_rate_limit(first), 2048u);
  EXPECT_FALSE(core.download_manager->is_active(own));

  // A higher cap starts the waiting ones at once, in their order.
  change_settings([](Settings& s) { s.max_concurrent_downloads = 3; });
  ASSERT_TRUE(server_.wait_for_stalls(3)) << logs_.dump();
  const std::vector<Uuid> started = flow().started;
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0], first);
  EXPECT_THAT(std::vector<Uuid>(started.begin() + 1, started.end()),
              UnorderedElementsAre(own, waiting));

  // A new global limit reaches every running download without one of its
  // own; the one with its own limit keeps it.
  change_settings([](Settings& s) { s.global_speed_limit = 100'000; });
  EXPECT_EQ(core.download_manager->active_rate_limit(first), 100'000u);
  EXPECT_EQ(core.download_manager->active_rate_limit(waiting), 100'000u);
  EXPECT_EQ(core.download_manager->active_rate_limit(own), 500'000u);
  change_settings([](Settings& s) { s.global_speed_limit = std::nullopt; });
  EXPECT_EQ(core.download_manager->active_rate_limit(first), RateLimiter::kUnlimitedRate);

  // A lower cap stops nobody.
  change_settings([](Settings& s) { s.max_concurrent_downloads = 1; });
  for (const Uuid& id : {first, own, waiting}) {
    EXPECT_TRUE(core.download_manager->is_active(id));
    EXPECT_THAT(events_->statuses(id), ::testing::Not(::testing::Contains(DownloadStatus::Paused)));
  }
  server_.release_stalls();
  ASSERT_TRUE(all_completed({first, own, waiting})) << logs_.dump();
}

// The page's bulk pause of a selection that holds running downloads and
// downloads waiting for a slot: the waiting ones' pauses go out together,
// then the running ones' together. No selected download starts; the slots
// the running ones free go to the unselected ones that wait, and only once
// the paused tasks have ended, so the downloads that transfer (a task from
// its start to its end: its connections are open meanwhile) are never more
// than the cap.
TEST_F(CoreLimitsTest, ABulkPauseStartsNoneOfTheSelectionAndNeverExceedsTheCap) {
  // Shared with the hooks, which run on download threads until the engine
  // stops after the test.
  struct Transferring {
    std::mutex mutex;
    std::set<Uuid> ids;
    std::size_t most = 0;
  };
  const auto transferring = std::make_shared<Transferring>();
  CoreOptions options;
  options.manager.before_start_stored = [transferring](const Uuid& id) {
    const std::lock_guard lock(transferring->mutex);
    transferring->ids.insert(id);
    transferring->most = std::max(transferring->most, transferring->ids.size());
  };
  options.manager.after_task_returned = [transferring](const Uuid& id) {
    const std::lock_guard lock(transferring->mutex);
    transferring->ids.erase(id);
  };
  Core& core = start_with(3, {}, std::move(options));
  std::vector<Uuid> running;
  std::vector<Uuid> waiting;
  for (int i = 0; i < 3; ++i) running.push_back(add_stalling(fmt::format("run{}.bin", i)));
  for (int i = 0; i < 4; ++i) waiting.push_back(add_stalling(fmt::format("wait{}.bin", i)));
  for (const Uuid& id : running) ASSERT_TRUE(core.resume_download(id).ok());
  ASSERT_TRUE(server_.wait_for_stalls(3)) << logs_.dump();
  for (const Uuid& id : waiting) ASSERT_TRUE(core.resume_download(id).ok());
  ASSERT_EQ(core.download_manager->slots().waiting(), waiting);

  const auto pause_together = [&core](const std::vector<Uuid>& ids) {
    std::vector<std::jthread> senders;
    for (const Uuid& id : ids) {
      senders.emplace_back([&core, id] { EXPECT_TRUE(core.pause_download(id).ok()); });
    }
  };
  const std::vector<Uuid> selected{waiting[0], waiting[2], running[0], running[1]};
  const std::size_t before = events_->all().size();
  pause_together({waiting[0], waiting[2]});
  pause_together({running[0], running[1]});

  // The two freed slots start the two unselected waiting downloads.
  ASSERT_TRUE(server_.wait_for_stalls(5)) << logs_.dump();
  server_.release_stalls();
  ASSERT_TRUE(all_completed({running[2], waiting[1], waiting[3]})) << logs_.dump();

  for (const Uuid& id : selected) EXPECT_EQ(stored(id).status, DownloadStatus::Paused);
  const std::vector<CoreEvent>& seen = events_->all();
  for (std::size_t i = before; i < seen.size(); ++i) {
    const auto* changed = std::get_if<events::DownloadStatusChanged>(&seen[i]);
    if (changed == nullptr || changed->status != DownloadStatus::Downloading) continue;
    EXPECT_THAT(selected, ::testing::Not(::testing::Contains(changed->id)))
        << stored(changed->id).filename << " started after its pause";
  }
  for (const char* name : {"/wait0.bin", "/wait2.bin"}) {
    EXPECT_TRUE(server_.requests_to(name).empty()) << name;
  }
  const std::lock_guard lock(transferring->mutex);
  EXPECT_EQ(transferring->most, 3u) << "downloads transferring at once, against a cap of 3";
}

TEST_F(CoreLimitsTest, WaitingDownloadsStayQueuedAfterARestart) {
  Core& core = start_with(1);
  const Uuid first = add_stalling("first.bin");
  const Uuid second = add_stalling("second.bin");
  ASSERT_TRUE(core.resume_download(first).ok());
  ASSERT_TRUE(server_.wait_for_stalls(1));
  ASSERT_TRUE(core.resume_download(second).ok());
  core.shutdown();
  core_.reset();
  events_.reset();

  Core& again = start_core();
  EXPECT_EQ(stored(second).status, DownloadStatus::Queued);
  EXPECT_FALSE(again.download_manager->is_active(second));
  EXPECT_TRUE(again.download_manager->slots().waiting().empty());
}

}  // namespace
}  // namespace velmora::testkit
