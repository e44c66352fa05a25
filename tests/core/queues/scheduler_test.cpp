/*
 * Tests queue scheduling from the inside out: whether a time is due, how an instant becomes a
 * local time and weekday, what one tick does, and how the background task repeats ticks. The tick
 * tests pass a Monday time to run_scheduler_tick, then look at the fake engine's records, the
 * manager's running state, the events and the log. Events wait in the bench's channel until
 * drained, so tests that start a queue by hand and compare events later drain first. The task
 * tests replace both clocks: a manual one for the waits and a fixed local time for the schedule.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/queues/scheduler.hpp"
#include "core/queues/scheduler_local_time.hpp"
#include "core/queues/scheduler_tick.hpp"
#include "tests/core/queues/queue_test_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace velmora {
namespace {

using namespace queue_testing;
using namespace std::chrono_literals;
using testkit::LogCapture;

TimeOfDay time_of(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                  std::uint32_t millisecond = 0) {
  // Milliseconds become the nanosecond field: 250 gives 250,000,000. The 32-bit product would wrap
  // from 4,295 ms up.
  return TimeOfDay{hour, minute, second, millisecond * 1'000'000};
}

LocalMoment monday(TimeOfDay time) {
  return LocalMoment{time, Weekday::Mon};
}

// ---- When a time is due --------------------------------------------------

TEST(ScheduleDueWindow, DueWithinThirtySecondsEitherSideCountedInWholeSeconds) {
  // The difference is cut to whole seconds, not the two times: 08:00:00.250 against 07:59:29.300
  // is 30.95 s, so 30 and due, though cutting each time first would give 31. Times are compared
  // within one day, so 23:59:50 and 00:00:05 are 86,385 s apart, not 15.
  const struct {
    TimeOfDay scheduled;
    TimeOfDay now;
    bool due;
  } cases[] = {
      {time_of(8, 0, 0), time_of(8, 0, 0), true},
      {time_of(8, 0, 0), time_of(7, 59, 29, 500), true},  // 30.5 s before
      {time_of(8, 0, 0), time_of(8, 0, 30, 900), true},   // 30.9 s after
      {time_of(8, 0, 0), time_of(7, 59, 29), false},      // 31.0 s before
      {time_of(8, 0, 0), time_of(8, 0, 31), false},       // 31.0 s after
      {time_of(8, 0, 0, 250), time_of(7, 59, 29, 300), true},
      {time_of(23, 59, 50), time_of(23, 59, 59), true},
      {time_of(23, 59, 50), time_of(0, 0, 5), false},  // no wrap at midnight
      {time_of(0, 0, 10), time_of(23, 59, 50), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(time_of_day_text(c.scheduled) + " at " + time_of_day_text(c.now));
    EXPECT_EQ(is_schedule_time_due(c.scheduled, c.now), c.due);
  }
}

// Sets TZ for one scope and then puts the earlier state back. The environment belongs to the whole
// process, so overrides must nest and no other thread should use it meanwhile.
class ZoneOverride {
 public:
  explicit ZoneOverride(const char* zone) {
    // Copied into a string because the setenv below may invalidate the pointer. If TZ was unset,
    // saved_ stays empty and the destructor unsets it again.
    if (const char* old = ::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
  }
  ~ZoneOverride() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(ScheduleLocalTime, FollowsTheZoneInTzIncludingTheWeekday) {
  // 2024-05-06, a Monday, 23:59:50.25 UTC.
  const auto instant = std::chrono::sys_days{std::chrono::year{2024} / std::chrono::May / 6} + 23h +
                       59min + 50s + 250ms;
  // POSIX zone strings count hours west of UTC, so the sign looks reversed: XST-5:30 is 5 h 30 min
  // ahead and turns Monday 23:59:50 into Tuesday 05:29:50, while XST+10 is ten hours behind. The
  // rule is in the string itself, so no zone database is needed.
  const struct {
    const char* zone;
    LocalMoment expected;
  } cases[] = {
      {"UTC0", {time_of(23, 59, 50, 250), Weekday::Mon}},
      {"XST-5:30", {time_of(5, 29, 50, 250), Weekday::Tue}},
      {"XST+10", {time_of(13, 59, 50, 250), Weekday::Mon}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneOverride zone(c.zone);
    EXPECT_EQ(local_moment_at(std::chrono::system_clock::time_point(instant)), c.expected);
  }
}

// ---- One tick --------------------------------------------------------------

Schedule weekly(std::optional<TimeOfDay> start, std::optional<TimeOfDay> stop,
                std::vector<Weekday> days = {Weekday::Mon}) {
  Schedule schedule;
  schedule.enabled = true;
  schedule.start_time = start;
  schedule.stop_time = stop;
  // The default day, Monday, is the weekday ScheduledQueue::tick passes, so a schedule made
  // without naming days applies on those ticks.
  schedule.days = std::move(days);
  return schedule;
}

// A bench whose registry holds one queue with the given schedule. The public constructor builds
// the queue through with() and hands it to the private one, so the registry and the queue member
// share one id.
struct ScheduledQueue : QueueBench {
  explicit ScheduledQueue(Schedule schedule) : ScheduledQueue(with(std::move(schedule))) {}

  // Runs one tick on the calling thread, so its effects can be checked as soon as it returns.
  void tick(TimeOfDay now) { run_scheduler_tick(*manager, *engine, sender, monday(now)); }
  bool running() const { return manager->is_queue_running(queue.id); }
  Uuid add(const char* name, DownloadStatus status, UtcTime created_at) {
    return engine->add(make_download(name, queue.id, status, created_at));
  }

  Queue queue;

 private:
  static Queue with(Schedule schedule) {
    Queue made = make_queue("Night", 2);
    made.schedule = std::move(schedule);
    return made;
  }
  // The base is initialised before the member, so the registry's copy is taken before made is
  // moved from.
  explicit ScheduledQueue(Queue made) : QueueBench({made}), queue(std::move(made)) {}
};

TEST(SchedulerTick, ActsOnlyOnEnabledSchedulesThatListToday) {
  const struct {
    const char* name;
    bool enabled;
    std::vector<Weekday> days;
    bool starts;
  } cases[] = {
      {"listed today", true, {Weekday::Sun, Weekday::Mon}, true},
      {"disabled", false, {Weekday::Mon}, false},
      {"no days", true, {}, false},
      {"other days", true, {Weekday::Tue, Weekday::Sun}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Schedule schedule = weekly(time_of(8, 0, 0), std::nullopt, c.days);
    schedule.enabled = c.enabled;
    ScheduledQueue bench(schedule);
    // Ten seconds past the start is inside the window, so only the enabled flag and the day list
    // decide the outcome.
    bench.tick(time_of(8, 0, 10));
    EXPECT_EQ(bench.running(), c.starts);
  }
}

TEST(SchedulerTick, AScheduledStartIsAnnouncedTwice) {
  ScheduledQueue bench(weekly(time_of(8, 0, 0, 250), std::nullopt));
  const Uuid queued = bench.add("a", DownloadStatus::Queued, at(7, 0));

  LogCapture logs;
  bench.tick(time_of(8, 0, 20));

  EXPECT_TRUE(bench.running());
  EXPECT_EQ(bench.engine->resumed(), std::vector<Uuid>{queued});
  // Two equal events are expected: one is sent even when the start goes on to fail, the other only
  // after it succeeds, as the failed-start test below shows.
  EXPECT_EQ(drain(bench.events), (std::vector<CoreEvent>{events::QueueStarted{bench.queue.id},
                                                         events::QueueStarted{bench.queue.id}}));
  EXPECT_TRUE(logs.contains("Scheduler: Starting queue 'Night' at scheduled time 08:00:00.250"));
}

TEST(SchedulerTick, AQueueAlreadyRunningIsNotStartedAgain) {
  ScheduledQueue bench(weekly(time_of(8, 0, 0), std::nullopt));
  // Started while still empty, and the download is added afterwards, so a recorded resume could
  // come only from the tick.
  ASSERT_TRUE(bench.manager->start_queue(bench.queue.id, *bench.engine).ok());
  drain(bench.events);
  bench.add("a", DownloadStatus::Queued, at(7, 0));

  bench.tick(time_of(8, 0, 0));
  EXPECT_TRUE(bench.engine->resumed().empty());
  EXPECT_TRUE(drain(bench.events).empty());
}

TEST(SchedulerTick, AFailedStartIsLoggedWithoutTheSecondAnnouncement) {
  ScheduledQueue bench(weekly(time_of(8, 0, 0), std::nullopt));
  // With listing broken the start fails after its first announcement, which leaves exactly one
  // QueueStarted.
  bench.engine->fail_listing(true);

  LogCapture logs;
  bench.tick(time_of(8, 0, 0));
  EXPECT_TRUE(
      logs.contains("Failed to start scheduled queue 'Night': Database error: disk I/O error"))
      << logs.dump();
  EXPECT_EQ(drain(bench.events), std::vector<CoreEvent>{events::QueueStarted{bench.queue.id}});
}

// A Queued download whose start waits for a transfer slot would run as
// soon as a pause frees one: it is paused too, before the running ones.
TEST(SchedulerTick, AScheduledStopPausesWhatRunsOrWaitsForASlotThenAnnouncesCompletion) {
  ScheduledQueue bench(weekly(std::nullopt, time_of(18, 0, 0)));
  // The queue is started before it has downloads; otherwise the start could resume the queued ones
  // and disturb the records checked below.
  ASSERT_TRUE(bench.manager->start_queue(bench.queue.id, *bench.engine).ok());
  const Uuid older = bench.add("older", DownloadStatus::Downloading, at(6, 0));
  const Uuid newer = bench.add("newer", DownloadStatus::Downloading, at(6, 9));
  const Uuid queued = bench.add("queued", DownloadStatus::Queued, at(6, 5));
  const Uuid waiting = bench.add("waiting", DownloadStatus::Queued, at(6, 3));
  // The status stays Queued; only waits_for_slot tells this download from the plain queued one,
  // which must not be paused.
  bench.engine->hold_for_slot(waiting);
  const Uuid paused = bench.add("paused", DownloadStatus::Paused, at(6, 7));
  bench.engine->announce_pauses_on(bench.sender);
  drain(bench.events);

  LogCapture logs;
  bench.tick(time_of(17, 59, 45));

  // The slot waiter comes first although it is older than newer. The running ones follow newest
  // first, 06:09 before 06:00, which is the listing order and not the order they were added.
  EXPECT_EQ(bench.engine->paused(), (std::vector<Uuid>{waiting, newer, older}));
  EXPECT_EQ(bench.engine->status_of(queued), DownloadStatus::Queued);
  EXPECT_EQ(bench.engine->status_of(paused), DownloadStatus::Paused);
  EXPECT_FALSE(bench.running());
  EXPECT_EQ(
      drain(bench.events),
      (std::vector<CoreEvent>{events::DownloadStatusChanged{waiting, DownloadStatus::Paused, {}},
                              events::DownloadStatusChanged{newer, DownloadStatus::Paused, {}},
                              events::DownloadStatusChanged{older, DownloadStatus::Paused, {}},
                              events::QueueCompleted{bench.queue.id}}));
  EXPECT_TRUE(logs.contains("Scheduler: Stopping queue 'Night' at scheduled time 18:00:00"));
}

TEST(SchedulerTick, AQueueNotRunningAtItsStopTimeIsLeftAlone) {
  ScheduledQueue bench(weekly(std::nullopt, time_of(18, 0, 0)));
  // The download is running but its queue was never started, and the stop acts on the queue's
  // running state.
  bench.add("a", DownloadStatus::Downloading, at(6, 0));

  bench.tick(time_of(18, 0, 0));
  EXPECT_TRUE(bench.engine->paused().empty());
  EXPECT_TRUE(drain(bench.events).empty());
}

TEST(SchedulerTick, StopFailuresAreLoggedAndTheTickGoesOn) {
  ScheduledQueue bench(weekly(std::nullopt, time_of(18, 0, 0)));
  ASSERT_TRUE(bench.manager->start_queue(bench.queue.id, *bench.engine).ok());
  // The newer of the two, so it is listed first: fine can end up paused only if the loop goes on
  // after the failed pause.
  const Uuid broken = bench.add("broken", DownloadStatus::Downloading, at(6, 9));
  const Uuid fine = bench.add("fine", DownloadStatus::Downloading, at(6, 0));

  LogCapture logs;
  bench.engine->fail_listing(true);
  bench.tick(time_of(18, 0, 0));
  EXPECT_TRUE(
      logs.contains("Failed to stop scheduled queue 'Night': Database error: disk I/O error"));
  // A stop that cannot list the downloads leaves the queue running, so a later tick can try again
  // while the time is still due. 18:00:30 is exactly 30 s late, the last whole second allowed.
  EXPECT_TRUE(bench.running());

  bench.engine->fail_listing(false);
  bench.engine->fail_pause_of(broken);
  bench.tick(time_of(18, 0, 30));
  EXPECT_TRUE(logs.contains("Failed to pause download " + uuid_text(broken) +
                            ": Database error: database is locked"));
  EXPECT_EQ(bench.engine->status_of(fine), DownloadStatus::Paused);
  EXPECT_FALSE(bench.running());
}

TEST(SchedulerTick, EqualStartAndStopTimesStartAtOneTickAndStopAtTheNext) {
  // All three ticks fall in the window, at 30.5 s before, 0.5 s before and 29.5 s after, and each
  // finds both times due. A tick either starts or stops, by the running state it finds, so the
  // queue toggles and ends up running.
  ScheduledQueue bench(weekly(time_of(8, 0, 0), time_of(8, 0, 0)));

  bench.tick(time_of(7, 59, 29, 500));
  EXPECT_TRUE(bench.running());
  bench.tick(time_of(7, 59, 59, 500));
  EXPECT_FALSE(bench.running());
  bench.tick(time_of(8, 0, 29, 500));
  EXPECT_TRUE(bench.running());
}

// ---- The scheduler task ------------------------------------------------------

// A local clock the test sets, counting how often the scheduler reads it.
class TestLocalTime {
 public:
  explicit TestLocalTime(LocalMoment now) : now_(now) {}

  // The returned function keeps a pointer to this object, which must therefore outlive the
  // scheduler task that calls it. The tests declare it before the scheduler and the task.
  LocalTimeSource source() {
    return [this] {
      std::lock_guard lock(mutex_);
      // The tests use this as a tick count, one read per tick. The lock is needed because the task
      // reads the time while the test thread asks for the count.
      ++reads_;
      return now_;
    };
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  mutable std::mutex mutex_;
  // Fixed at construction: advancing the manual clock moves the waits but not this time.
  LocalMoment now_;
  int reads_ = 0;
};

TEST(QueueSchedulerTask, TicksAtOnceThenEveryPeriodCatchingUpMissedTicks) {
  auto clock = std::make_shared<ManualClock>();
  TestLocalTime local(monday(time_of(12, 0, 0)));
  QueueBench bench({});
  QueueScheduler scheduler(bench.manager, bench.sender, {clock, local.source(), 30s});

  Task task = scheduler.start_scheduler(bench.engine);
  // Waiting until the scheduler sleeps again lets the tick finish before the reads are counted.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(local.reads(), 1);

  clock->advance(30s);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(local.reads(), 2);

  clock->advance(90s);  // three deadlines passed while "busy"
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // Each missed period gets its own tick: 90 s at a 30 s period adds three to the two before,
  // giving 5 and not 3.
  EXPECT_EQ(local.reads(), 5);

  task.stop_and_join();
  EXPECT_TRUE(task.done());
}

TEST(QueueSchedulerTask, AStartDueAtLaunchHappensOnTheFirstTick) {
  auto clock = std::make_shared<ManualClock>();
  // Ten seconds after the start time, and the manual clock is never advanced, so only the tick
  // made at launch can start the queue.
  TestLocalTime local(monday(time_of(8, 0, 10)));
  Queue queue = make_queue("Morning", 2);
  queue.schedule = weekly(time_of(8, 0, 0), std::nullopt);
  QueueBench bench({queue});

  LogCapture logs;
  QueueScheduler scheduler(bench.manager, bench.sender, {clock, local.source(), 30s});
  Task task = scheduler.start_scheduler(bench.engine);
  ASSERT_TRUE(clock->wait_for_sleepers(1));

  EXPECT_TRUE(bench.manager->is_queue_running(queue.id));
  EXPECT_EQ(drain(bench.events), (std::vector<CoreEvent>{events::QueueStarted{queue.id},
                                                         events::QueueStarted{queue.id}}));
  EXPECT_TRUE(logs.contains_in_order({"Starting queue scheduler", "Scheduler: Starting queue"}));
}

TEST(QueueSchedulerTask, StartsOnlyOnce) {
  auto clock = std::make_shared<ManualClock>();
  TestLocalTime local(monday(time_of(12, 0, 0)));
  QueueBench bench({});
  QueueScheduler scheduler(bench.manager, bench.sender, {clock, local.source(), 30s});

  LogCapture logs;
  Task first = scheduler.start_scheduler(bench.engine);
  // The second call returns a task with nothing to join, and the first one stays in charge.
  Task second = scheduler.start_scheduler(bench.engine);
  EXPECT_TRUE(first.joinable());
  EXPECT_FALSE(second.joinable());
  EXPECT_TRUE(scheduler.is_running());
  EXPECT_TRUE(logs.contains("Scheduler already running"));
}

}  // namespace
}  // namespace velmora
