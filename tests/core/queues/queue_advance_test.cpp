/*
 * Checks how a queue moves on to its next download. The first groups call an advance_queue pass or
 * the event handler directly, so results can be read as soon as the call returns; the last group
 * runs the listener as a task and waits for its log lines or its end. Tests store downloads with
 * chosen statuses and creation times in a fake engine and compare its resumed list with the
 * expected ids. Where a queue must be running, it is started before its downloads are added,
 * because the start would otherwise resume them itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/queues/queue_advance.hpp"
#include "tests/core/queues/queue_test_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace velmora {
namespace {

using namespace queue_testing;
using testkit::LogCapture;

// Draining takes the pending events out of the receiver, including those after a match. A second
// call therefore sees only what was sent since the first, so each test asks once per receiver.
bool completion_sent(BroadcastReceiver<CoreEvent>& receiver, const Uuid& queue_id) {
  for (const CoreEvent& event : drain(receiver)) {
    if (event == CoreEvent{events::QueueCompleted{queue_id}}) return true;
  }
  return false;
}

// A queue that is running, with nothing started by the start itself.
struct RunningQueue : QueueBench {
  // Building the bench only registers the queue. Tests that need it running must call start()
  // themselves.
  explicit RunningQueue(std::uint32_t max_concurrent)
      : RunningQueue(make_queue("Q", max_concurrent)) {}
  // The base class is initialised before the member, so the queue is copied into the bench's list
  // before it is moved into the field. The field keeps the id that later calls need.
  explicit RunningQueue(Queue made) : QueueBench({made}), queue(std::move(made)) {}

  // Call this before adding downloads: start_queue resumes Paused, Failed and Queued ones, which
  // would spoil the resumed list a test compares. The final drain drops the QueueStarted event, so
  // later checks see only what the test itself caused. A failed ASSERT here leaves this helper,
  // not the calling test.
  void start() {
    const std::size_t resumed_before = engine->resumed().size();
    ASSERT_TRUE(manager->start_queue(queue.id, *engine).ok());
    ASSERT_EQ(engine->resumed().size(), resumed_before) << "the fixture expects an idle start";
    drain(events);
  }

  // Ties the download to this bench's queue and returns the id the engine gave back, which is what
  // resumed() is compared with.
  Uuid add(const char* name, DownloadStatus status, UtcTime created_at) {
    return engine->add(make_download(name, queue.id, status, created_at));
  }

  Queue queue;
};

// ---- One pass ----------------------------------------------------------------

TEST(AdvanceQueue, StartsTheOldestQueuedUntilTheLimit) {
  // One download is active under a limit of 3, so two slots are free. They go to nine and ten by
  // creation time, although ten was stored first; eleven has to wait. The log's "3 active" is the
  // one already downloading plus the two started. The queue is never started here: advance_queue
  // itself does not ask for a running queue.
  RunningQueue bench(3);
  bench.add("active", DownloadStatus::Downloading, at(8, 0));
  const Uuid ten = bench.add("ten", DownloadStatus::Queued, at(10, 0));
  const Uuid nine = bench.add("nine", DownloadStatus::Queued, at(9, 0));
  bench.add("eleven", DownloadStatus::Queued, at(11, 0));
  bench.add("done", DownloadStatus::Completed, at(7, 0));

  LogCapture logs;
  ASSERT_TRUE(advance_queue(*bench.manager, *bench.engine, bench.queue.id).ok());

  EXPECT_EQ(bench.engine->resumed(), (std::vector<Uuid>{nine, ten}));
  EXPECT_TRUE(logs.contains_in_order({"Auto-starting next download in queue: nine",
                                      "Auto-starting next download in queue: ten",
                                      "Auto-started 2 download(s) in queue Q (3 active, 3 max)"}))
      << logs.dump();
  EXPECT_FALSE(completion_sent(bench.events, bench.queue.id));
}

// One row of the table: the limit and stored statuses going in, the number of starts and the
// completion expected from a single pass.
struct PassCase {
  const char* name;
  std::uint32_t max_concurrent;
  std::vector<DownloadStatus> statuses;  // created a minute apart, oldest first
  std::size_t started;
  bool completed;
};

// A queue completes when nothing is downloading, nothing was started and no Queued download is
// left over. Paused, Failed and Pending downloads do not keep it open. With a limit of 0 the
// Queued download cannot start, yet it still prevents completion. In the Pending row the limit of
// 1 is still free, so the Queued download takes it.
TEST(AdvanceQueue, CountsOnlyDownloadingAndStartsOnlyQueued) {
  using S = DownloadStatus;
  const std::vector<PassCase> cases = {
      {"limit reached", 2, {S::Downloading, S::Downloading, S::Queued}, 0, false},
      {"limit exceeded", 1, {S::Downloading, S::Downloading, S::Queued}, 0, false},
      {"zero limit", 0, {S::Queued}, 0, false},
      {"nothing left", 2, {S::Completed, S::Failed, S::Paused, S::Pending, S::Cancelled}, 0, true},
      {"no downloads at all", 2, {}, 0, true},
      {"pending neither counted nor started", 1, {S::Pending, S::Queued}, 1, false},
      {"still downloading", 2, {S::Downloading, S::Paused, S::Failed}, 0, false},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunningQueue bench(c.max_concurrent);
    // Started while still empty, since the Paused and Failed rows would otherwise be resumed by
    // the start and counted in resumed().
    bench.start();
    int minute = 0;
    // The running minute gives 9:00, 9:01 and so on, so the order of the row is also the order of
    // age.
    for (const DownloadStatus status : c.statuses) bench.add("x", status, at(9, minute++));

    ASSERT_TRUE(advance_queue(*bench.manager, *bench.engine, bench.queue.id).ok());
    EXPECT_EQ(bench.engine->resumed().size(), c.started);
    EXPECT_EQ(completion_sent(bench.events, bench.queue.id), c.completed);
    // Completion also clears the running flag, so the event and the flag must agree in each row.
    EXPECT_EQ(bench.manager->is_queue_running(bench.queue.id), !c.completed);
  }
}

// A Queued download whose start waits for one of the engine's transfer
// slots is neither started again nor counted as downloading; it keeps its
// share of the queue's limit, and the queue is not finished while it waits.
TEST(AdvanceQueue, ADownloadHeldByTheEngineCapIsNeitherRunningNorStartable) {
  using S = DownloadStatus;
  // The held flags run parallel to statuses and need one entry for each of them, since the loop
  // reads both with the same index.
  struct Case {
    const char* name;
    std::uint32_t max_concurrent;
    std::vector<S> statuses;  // created a minute apart, oldest first
    std::vector<bool> held;
    std::vector<std::size_t> started;  // indexes into statuses
    bool completed;
  };
  // Free slots are the limit less the downloading and the held ones. With a limit of 2 and one
  // held, one slot is left, so index 1 starts and index 2 waits. With one downloading and one
  // held, 2 - 1 - 1 leaves none.
  const std::vector<Case> cases = {
      {"held one takes the only slot", 1, {S::Queued, S::Queued}, {true, false}, {}, false},
      {"the next one fills the other",
       2,
       {S::Queued, S::Queued, S::Queued},
       {true, false, false},
       {1},
       false},
      {"held and nothing else", 2, {S::Queued}, {true}, {}, false},
      {"held beside downloading",
       2,
       {S::Downloading, S::Queued, S::Queued},
       {false, true, false},
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningQueue bench(c.max_concurrent);
    bench.start();
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      ids.push_back(bench.add("x", c.statuses[i], at(9, static_cast<int>(i))));
      // The hold is set by id, so it can only follow the add that supplies the id. The stored
      // status stays Queued; the hold alone tells this download from a startable one.
      if (c.held[i]) bench.engine->hold_for_slot(ids.back());
    }

    ASSERT_TRUE(advance_queue(*bench.manager, *bench.engine, bench.queue.id).ok());
    // Turns the row's indexes into the ids made in this run, in the order the starts are expected.
    std::vector<Uuid> expected;
    for (const std::size_t index : c.started) expected.push_back(ids[index]);
    EXPECT_EQ(bench.engine->resumed(), expected);
    EXPECT_EQ(completion_sent(bench.events, bench.queue.id), c.completed);
  }
}

// All three times share the second 10:00:00. Comparing whole seconds would make them equal and
// leave "later" in front, as it was stored first. Compared in full, the two at 100 ms come before
// the one at 200 ms and keep their own store order. The limit of 3 lets the whole order show.
TEST(AdvanceQueue, OrdersByFractionOfASecondAndKeepsTheStoreOrderOnTies) {
  using std::chrono::milliseconds;
  RunningQueue bench(3);
  const Uuid later = bench.add("later", DownloadStatus::Queued, at(10, 0, 0, milliseconds(200)));
  const Uuid tie_first = bench.add("tie1", DownloadStatus::Queued, at(10, 0, 0, milliseconds(100)));
  const Uuid tie_second =
      bench.add("tie2", DownloadStatus::Queued, at(10, 0, 0, milliseconds(100)));

  ASSERT_TRUE(advance_queue(*bench.manager, *bench.engine, bench.queue.id).ok());
  EXPECT_EQ(bench.engine->resumed(), (std::vector<Uuid>{tie_first, tie_second, later}));
}

// The fake's resumed list records attempts, so the failed oldest appears in it too. Its failure
// uses up no slot: the single slot passes to second, and third is not tried once that start
// succeeds. The pass itself still reports success, with the failure only logged.
TEST(AdvanceQueue, AFailedStartGivesItsSlotToTheNextCandidate) {
  RunningQueue bench(1);
  const Uuid oldest = bench.add("oldest", DownloadStatus::Queued, at(9, 0));
  const Uuid second = bench.add("second", DownloadStatus::Queued, at(9, 1));
  bench.add("third", DownloadStatus::Queued, at(9, 2));
  bench.engine->fail_resume_of(oldest);

  LogCapture logs;
  ASSERT_TRUE(advance_queue(*bench.manager, *bench.engine, bench.queue.id).ok());
  EXPECT_EQ(bench.engine->resumed(), (std::vector<Uuid>{oldest, second}));
  EXPECT_TRUE(logs.contains("Failed to auto-start download " + uuid_text(oldest) +
                            ": Network error: connection refused"));
}

// Two slots and two candidates, both refused. No start succeeded and nothing is downloading, so no
// later end of a download could wake this queue; the same pass completes it and still returns ok.
TEST(AdvanceQueue, WhenEveryStartFailsAndNothingRunsTheQueueCompletes) {
  RunningQueue bench(2);
  bench.start();
  const Uuid a = bench.add("a", DownloadStatus::Queued, at(9, 0));
  const Uuid b = bench.add("b", DownloadStatus::Queued, at(9, 1));
  bench.engine->fail_resume_of(a);
  bench.engine->fail_resume_of(b);

  LogCapture logs;
  ASSERT_TRUE(advance_queue(*bench.manager, *bench.engine, bench.queue.id).ok());
  EXPECT_TRUE(logs.contains_in_order({"Failed to auto-start download " + uuid_text(a),
                                      "Failed to auto-start download " + uuid_text(b),
                                      "Queue 'Q' has no more downloads to process, marking as "
                                      "completed"}))
      << logs.dump();
  EXPECT_TRUE(completion_sent(bench.events, bench.queue.id));
}

// An id the registry lacks is reported with the "Download not found" wording, although it names a
// queue. The second call uses the nil id, the built-in default that exists even in an empty bench,
// so it gets past the lookup and meets the listing failure.
TEST(AdvanceQueue, FailsForAQueueTheRegistryLacksOrAStoreFailure) {
  QueueBench bench({});
  const Uuid missing = new_uuid_v4();
  const CoreStatus advanced = advance_queue(*bench.manager, *bench.engine, missing);
  ASSERT_FALSE(advanced.ok());
  EXPECT_EQ(core_error_message(advanced.error()), "Download not found: " + uuid_text(missing));

  bench.engine->fail_listing(true);
  const CoreStatus listed = advance_queue(*bench.manager, *bench.engine, nil_uuid());
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().kind, CoreErrorKind::DatabaseError);
}

// ---- What the listener does with one event -------------------------------

TEST(QueueAdvanceEvent, OnlyTheEndOfADownloadAdvancesItsQueue) {
  using S = DownloadStatus;
  // The three statuses that end a download advance its queue; the other five must not, even though
  // a Queued candidate and a free slot are waiting.
  const struct {
    S status;
    bool advances;
  } cases[] = {{S::Completed, true}, {S::Failed, true},       {S::Cancelled, true},
               {S::Pending, false},  {S::Downloading, false}, {S::Paused, false},
               {S::Queued, false},   {S::Deleted, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(download_status_name(c.status));
    RunningQueue bench(1);
    bench.start();
    // The stored record says Completed in each row while the event carries the row's status. What
    // the handler does thus depends on the event's status, and the record serves to find the
    // queue.
    const Uuid ended = bench.add("ended", S::Completed, at(8, 0));
    const Uuid next = bench.add("next", S::Queued, at(9, 0));

    handle_queue_advance_event(events::DownloadStatusChanged{ended, c.status, {}}, *bench.manager,
                               *bench.engine);
    EXPECT_EQ(bench.engine->resumed(), c.advances ? std::vector<Uuid>{next} : std::vector<Uuid>{});
  }
}

// The completed event even names the running queue that has a download waiting, so being ignored
// is due to the kind of event and not to a lack of work.
TEST(QueueAdvanceEvent, OtherEventsAreIgnored) {
  RunningQueue bench(1);
  bench.start();
  bench.add("next", DownloadStatus::Queued, at(9, 0));
  handle_queue_advance_event(events::QueueCompleted{bench.queue.id}, *bench.manager, *bench.engine);
  handle_queue_advance_event(events::DownloadRemoved{new_uuid_v4()}, *bench.manager, *bench.engine);
  EXPECT_TRUE(bench.engine->resumed().empty());
}

TEST(QueueAdvanceEvent, AQueueThatIsNotRunningIsOnlyLogged) {
  // Another queue runs, so the ended download's record is read and its own
  // queue, which is not running, is left alone.
  const Queue other = make_queue("Other", 1);
  RunningQueue bench(make_queue("Q", 1));  // never started
  // The bench's manager knows only Q, so it is replaced by one that knows both queues. It gets the
  // same sender, which keeps bench.events attached to what this manager publishes.
  bench.manager = new_queue_manager({bench.queue, other}, bench.sender, {});
  ASSERT_TRUE(bench.manager->start_queue(other.id, *bench.engine).ok());
  // Removes the QueueStarted of the other queue; otherwise the empty check at the end would find
  // it.
  drain(bench.events);
  const Uuid ended = bench.add("ended", DownloadStatus::Failed, at(8, 0));
  bench.add("next", DownloadStatus::Queued, at(9, 0));

  LogCapture logs;
  handle_queue_advance_event(events::DownloadStatusChanged{ended, DownloadStatus::Failed, "boom"},
                             *bench.manager, *bench.engine);
  EXPECT_TRUE(logs.contains("Download " + uuid_text(ended) + " finished with status Failed, " +
                            "checking queue " + uuid_text(bench.queue.id) + " for next downloads"));
  EXPECT_TRUE(bench.engine->resumed().empty());
  EXPECT_TRUE(drain(bench.events).empty());
}

// With no queue running, an end costs the listener no store read: the ends
// of a thousand downloads started by hand must not hold it back.
TEST(QueueAdvanceEvent, WithNoQueueRunningAnEndReadsNothing) {
  RunningQueue bench(1);  // never started
  const Uuid ended = bench.add("ended", DownloadStatus::Completed, at(8, 0));
  bench.add("next", DownloadStatus::Queued, at(9, 0));
  // Counted after the setup, so the comparison below covers only reads made by the handler.
  const std::size_t reads = bench.engine->record_reads();

  LogCapture logs;
  handle_queue_advance_event(events::DownloadStatusChanged{ended, DownloadStatus::Completed, {}},
                             *bench.manager, *bench.engine);
  EXPECT_EQ(bench.engine->record_reads(), reads);
  EXPECT_TRUE(logs.entries().empty()) << logs.dump();
  EXPECT_TRUE(bench.engine->resumed().empty());
}

// The event carries the download's id but not its queue, so the record is needed to find which
// queue to advance. Here the queue runs, its slot is free and a candidate waits; the missing
// record alone stops the start, and no log line is written.
TEST(QueueAdvanceEvent, ADownloadThatIsGoneIsDroppedSilently) {
  RunningQueue bench(1);
  bench.start();
  const Uuid gone = bench.add("gone", DownloadStatus::Cancelled, at(8, 0));
  bench.add("next", DownloadStatus::Queued, at(9, 0));
  bench.engine->remove(gone);

  LogCapture logs;
  handle_queue_advance_event(events::DownloadStatusChanged{gone, DownloadStatus::Cancelled, {}},
                             *bench.manager, *bench.engine);
  EXPECT_TRUE(logs.entries().empty()) << logs.dump();
  EXPECT_TRUE(bench.engine->resumed().empty());
}

// ---- The listener task -------------------------------------------------------

TEST(QueueAdvanceListener, AdvancesARunningQueueWhenOneOfItsDownloadsEnds) {
  RunningQueue bench(1);
  bench.start();
  const Uuid ended = bench.add("ended", DownloadStatus::Completed, at(8, 0));
  const Uuid next = bench.add("next", DownloadStatus::Queued, at(9, 0));

  // Capturing begins before the listener is spawned, and the receiver is subscribed before the
  // event is sent, so neither the event nor the log line can slip past.
  LogCapture logs;
  Task listener =
      spawn_queue_advance_listener(bench.sender.subscribe(), bench.manager, bench.engine);
  bench.sender.send(events::DownloadStatusChanged{ended, DownloadStatus::Completed, {}});

  // The pass logs its summary after its starts, so once this line is seen the resumed list can be
  // compared.
  ASSERT_TRUE(logs.wait_for("Auto-started 1 download(s) in queue Q (1 active, 1 max)"))
      << logs.dump();
  EXPECT_EQ(bench.engine->resumed(), std::vector<Uuid>{next});
  // The bench still holds a sender, so the channel stays open and the listener would go on
  // waiting. It has to be told to stop.
  listener.stop_and_join();
  EXPECT_TRUE(listener.done());
}

TEST(QueueAdvanceListener, LogsLagAndGoesOnThenEndsWhenTheChannelCloses) {
  RunningQueue bench(5);
  bench.start();
  const Uuid ended = bench.add("ended", DownloadStatus::Completed, at(8, 0));
  const Uuid next = bench.add("next", DownloadStatus::Queued, at(9, 0));

  // A channel of two slots of which the listener is the only reader. The
  // end is among the lost events, so only the look the listener takes after
  // its lag starts the next download: a surviving end would start it a
  // second time in this fake, whose starts never change a stored status.
  auto sender = make_broadcast<CoreEvent>(2);
  // Subscribed before the sends, so that they count as messages this receiver missed. The manager
  // publishes on the bench's own channel and adds nothing to this one.
  auto receiver = sender.subscribe();
  sender.send(events::DownloadStatusChanged{ended, DownloadStatus::Completed, {}});
  // Five messages went into two slots, so the oldest three are lost, the end among them. The two
  // that survive are QueueStarted events, which the listener ignores.
  for (int i = 0; i < 4; ++i) sender.send(events::QueueStarted{new_uuid_v4()});

  LogCapture logs;
  Task listener = spawn_queue_advance_listener(std::move(receiver), bench.manager, bench.engine);
  ASSERT_TRUE(logs.wait_for("Auto-started 1 download(s)")) << logs.dump();
  EXPECT_TRUE(logs.contains("Queue advance listener lagged by 3 messages"));
  EXPECT_EQ(bench.engine->resumed(), std::vector<Uuid>{next});

  { auto last_sender = std::move(sender); }
  // The block above destroyed the only sender, which closes the channel. The listener must then
  // finish by itself, without stop_and_join.
  ASSERT_TRUE(listener.wait_for(std::chrono::seconds(10)));
  EXPECT_TRUE(logs.contains("Event channel closed, stopping queue advance listener"));
}

// The end itself is among the lost events: the listener learns of it only
// that it fell behind, and looks at its running queues again. One queue
// gets its next download started, another whose last download ended is
// completed; a queue that is not running is left alone.
TEST(QueueAdvanceListener, ALagThatLostTheEndStillAdvancesEveryRunningQueue) {
  const Queue flowing = make_queue("Flowing", 1);
  const Queue ending = make_queue("Ending", 1);
  const Queue idle = make_queue("Idle", 1);
  QueueBench bench({flowing, ending, idle});
  // Both queues are started while empty, so the starts resume nothing and the resumed list later
  // holds only the listener's work. Idle is registered but not started.
  ASSERT_TRUE(bench.manager->start_queue(flowing.id, *bench.engine).ok());
  ASSERT_TRUE(bench.manager->start_queue(ending.id, *bench.engine).ok());
  const Uuid ended =
      bench.engine->add(make_download("ended", flowing.id, DownloadStatus::Completed, at(8, 0)));
  const Uuid next =
      bench.engine->add(make_download("next", flowing.id, DownloadStatus::Queued, at(9, 0)));
  const Uuid last =
      bench.engine->add(make_download("last", ending.id, DownloadStatus::Completed, at(8, 0)));
  bench.engine->add(make_download("waiting", idle.id, DownloadStatus::Queued, at(9, 0)));
  drain(bench.events);

  // Two slots: both ends are overwritten before the listener reads.
  auto sender = make_broadcast<CoreEvent>(2);
  auto receiver = sender.subscribe();
  sender.send(events::DownloadStatusChanged{ended, DownloadStatus::Completed, {}});
  sender.send(events::DownloadStatusChanged{last, DownloadStatus::Completed, {}});
  // Two ends and three fillers make five messages for two slots. Lost are both ends and the first
  // filler, hence the lag of 3 in the log.
  for (int i = 0; i < 3; ++i) sender.send(events::QueueStarted{new_uuid_v4()});

  LogCapture logs;
  Task listener = spawn_queue_advance_listener(std::move(receiver), bench.manager, bench.engine);
  // Each queue's outcome is awaited by its own log line, so the test does not depend on which
  // queue the listener visits first.
  ASSERT_TRUE(logs.wait_for("Auto-started 1 download(s) in queue Flowing")) << logs.dump();
  ASSERT_TRUE(logs.wait_for("Queue 'Ending' has no more downloads to process")) << logs.dump();
  EXPECT_TRUE(logs.contains("Queue advance listener lagged by 3 messages"));
  // The queues share one engine, so a start of "waiting" from the idle queue would show up in this
  // list as well.
  EXPECT_EQ(bench.engine->resumed(), std::vector<Uuid>{next});
  EXPECT_FALSE(bench.manager->is_queue_running(ending.id));
  EXPECT_TRUE(completion_sent(bench.events, ending.id));
  EXPECT_FALSE(bench.manager->is_queue_running(idle.id));
  listener.stop_and_join();
}

// The listener must not keep the engine alive. The test uses an engine of its own, since the bench
// holds on to the other one, and drops it right after the spawn. The event then gives a waiting
// listener something to wake up for; finding the engine gone, it ends although the channel is
// still open.
TEST(QueueAdvanceListener, EndsOnceTheEngineIsGone) {
  QueueBench bench({});
  auto engine = std::make_shared<FakeQueueEngine>();
  Task listener = spawn_queue_advance_listener(bench.sender.subscribe(), bench.manager, engine);
  engine.reset();
  bench.sender.send(events::DownloadStatusChanged{new_uuid_v4(), DownloadStatus::Completed, {}});
  EXPECT_TRUE(listener.wait_for(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace velmora
