/*
 * Checks the queue manager from start-up to deletion: building the registry out of loaded queues,
 * starting and stopping a queue, and creating, updating and deleting queues together with their
 * files. Downloads live in a fake engine that records the resumes and pauses asked of it, and
 * events are read from the bench's receiver. Starting takes downloads newest first, while
 * advance_queue later takes the waiting ones oldest first. Several tests fix what remains after a
 * failure, since the manager changes its own state before it reads the store, pauses downloads or
 * writes a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/queues/queue_advance.hpp"
#include "core/queues/queue_manager.hpp"
#include "core/store/queue_files.hpp"
#include "tests/core/queues/queue_test_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace velmora {
namespace {

using namespace queue_testing;
using testkit::LogCapture;

// Keeps the start and completion events of queues, in their order, and drops the other kinds. The
// receiver is emptied on the way, so events filtered out here cannot be examined afterwards.
std::vector<CoreEvent> queue_events(BroadcastReceiver<CoreEvent>& receiver) {
  std::vector<CoreEvent> all = drain(receiver);
  std::erase_if(all, [](const CoreEvent& event) {
    return !std::holds_alternative<events::QueueStarted>(event) &&
           !std::holds_alternative<events::QueueCompleted>(event);
  });
  return all;
}

// ---- Building the registry at start-up -------------------------------------

TEST(QueueRegistryBuild, WithoutQueueFilesHoldsOnlyTheBuiltInDefault) {
  // The default's creation time is taken when the registry is built, so it is checked against one
  // clock reading from before and one from after. The limit of 4 belongs to this built-in queue
  // alone; create_queue gives new queues 2.
  const UtcTime before = utc_now();
  QueueBench bench({});

  const std::vector<Queue> queues = bench.manager->get_queues();
  ASSERT_EQ(queues.size(), 1u);
  const Queue& queue = queues.front();
  EXPECT_EQ(queue.id, nil_uuid());
  EXPECT_EQ(queue.name, "Default");
  EXPECT_EQ(queue.color, "#49ab84");
  EXPECT_EQ(queue.icon, std::nullopt);
  EXPECT_EQ(queue.max_concurrent, 4u);
  EXPECT_EQ(queue.speed_limit, std::nullopt);
  EXPECT_EQ(queue.segment_count, std::nullopt);
  EXPECT_EQ(queue.schedule, std::nullopt);
  EXPECT_EQ(queue.post_action, PostAction{});
  EXPECT_GE(queue.created_at, before);
  EXPECT_LE(queue.created_at, utc_now());
  EXPECT_FALSE(bench.manager->is_queue_running(nil_uuid()));
}

// The built-in default is added only if no loaded queue has the nil id. The one entry left must
// equal the loaded queue in all its fields, not a mixture of both.
TEST(QueueRegistryBuild, QueueFileWithTheNilIdReplacesTheDefault) {
  Queue custom = make_queue("Everything", 2, nil_uuid());
  QueueBench bench({custom});

  const std::vector<Queue> queues = bench.manager->get_queues();
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues.front(), custom);
}

// Ids are unique in the registry. With the same id twice in the list, the later entry replaces the
// earlier one.
TEST(QueueRegistryBuild, DuplicateIdsGiveOneQueueTheLaterWinning) {
  const Uuid id = new_uuid_v4();
  QueueBench bench({make_queue("first", 1, id), make_queue("second", 3, id)});

  const std::vector<Queue> queues = bench.manager->get_queues();
  EXPECT_EQ(queues.size(), 2u);  // the duplicate and the built-in default
  ASSERT_TRUE(bench.manager->get_queue(id));
  EXPECT_EQ(bench.manager->get_queue(id)->name, "second");
}

// The whole road from the files: a damaged file is skipped, a file holding
// the nil id stands for the default, and no file is written for anything.
TEST(QueueRegistryBuild, FromQueueFilesOnDisk) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / queues_dir_name);
  Queue night = make_queue("Night", 1);
  Queue renamed_default = make_queue("Main", 2, nil_uuid());
  ASSERT_TRUE(save_queue_file(dir.path(), night).ok());
  ASSERT_TRUE(save_queue_file(dir.path(), renamed_default).ok());
  // The file has a well-formed name and cut-off JSON, so it is skipped for its content. The
  // temporary stream closes at the end of this statement, which puts the text on disk before the
  // load.
  std::ofstream(dir.path() / queues_dir_name / (uuid_text(new_uuid_v4()) + ".json")) << "{\"id\":";

  auto loaded = load_queue_files(dir.path());
  ASSERT_TRUE(loaded.ok());
  QueueBench bench(loaded.value(), dir.path());

  EXPECT_EQ(bench.manager->get_queues().size(), 2u);
  EXPECT_EQ(bench.manager->get_queue(night.id), night);
  EXPECT_EQ(bench.manager->get_queue(nil_uuid())->name, "Main");
  // Two saved files and the damaged one make three. The count shows that loading neither removes
  // the damaged file nor writes one for the default.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / queues_dir_name),
                          std::filesystem::directory_iterator()),
            3);
}

// An unknown id is an ordinary answer for both lookups, an empty optional and false, and not an
// error.
TEST(QueueRegistryBuild, UnknownIdIsAbsentAndNotRunning) {
  QueueBench bench({});
  const Uuid unknown = new_uuid_v4();
  EXPECT_EQ(bench.manager->get_queue(unknown), std::nullopt);
  EXPECT_FALSE(bench.manager->is_queue_running(unknown));
}

// ---- start_queue -----------------------------------------------------------

TEST(StartQueue, ResumesNewestFirstUpToTheLimit) {
  // Three are startable under a limit of 2. The start takes 10:02 and then 10:01, and the one from
  // 10:00 is left waiting.
  const Queue queue = make_queue("Work", 2);
  QueueBench bench({queue});
  bench.engine->add(make_download("a", queue.id, DownloadStatus::Queued, at(10, 0)));
  const Uuid ten_one =
      bench.engine->add(make_download("b", queue.id, DownloadStatus::Queued, at(10, 1)));
  const Uuid ten_two =
      bench.engine->add(make_download("c", queue.id, DownloadStatus::Queued, at(10, 2)));

  LogCapture logs;
  ASSERT_TRUE(bench.manager->start_queue(queue.id, *bench.engine).ok());

  EXPECT_EQ(bench.engine->resumed(), (std::vector<Uuid>{ten_two, ten_one}));
  EXPECT_TRUE(bench.manager->is_queue_running(queue.id));
  // A start that succeeds publishes one QueueStarted and no completion.
  EXPECT_EQ(queue_events(bench.events), std::vector<CoreEvent>{events::QueueStarted{queue.id}});
  EXPECT_TRUE(logs.contains_in_order(
      {"Started queue: Work (max_concurrent: 2)", "Found 3 startable downloads in queue",
       "Starting download: c", "Starting download: b", "Started 2 downloads"}))
      << logs.dump();
}

// The limit applies to the downloads this start resumes, not to those already transferring. Two
// are downloading under a limit of 2, and two more are still resumed: 11:06 and 11:05. The Queued
// one from 11:04 is over the limit.
TEST(StartQueue, StartsPausedFailedAndQueuedOnTopOfThoseAlreadyDownloading) {
  const Queue queue = make_queue("Mixed", 2);
  QueueBench bench({queue});
  auto& engine = *bench.engine;
  engine.add(make_download("d1", queue.id, DownloadStatus::Downloading, at(12, 0)));
  engine.add(make_download("d2", queue.id, DownloadStatus::Downloading, at(12, 1)));
  // Pending, Completed and Cancelled are given later times than the startable ones. If the start
  // took them into account, they would be first in line.
  engine.add(make_download("pending", queue.id, DownloadStatus::Pending, at(11, 9)));
  engine.add(make_download("done", queue.id, DownloadStatus::Completed, at(11, 8)));
  engine.add(make_download("cancelled", queue.id, DownloadStatus::Cancelled, at(11, 7)));
  const Uuid paused = engine.add(make_download("p", queue.id, DownloadStatus::Paused, at(11, 6)));
  const Uuid failed = engine.add(make_download("f", queue.id, DownloadStatus::Failed, at(11, 5)));
  engine.add(make_download("q", queue.id, DownloadStatus::Queued, at(11, 4)));

  ASSERT_TRUE(bench.manager->start_queue(queue.id, engine).ok());
  EXPECT_EQ(engine.resumed(), (std::vector<Uuid>{paused, failed}));
}

// The start takes every startable download: those beyond the limit are
// stored Queued, the status the queue advance starts, oldest first.
TEST(StartQueue, TheStartableBeyondTheLimitWaitForTheirTurnAsQueued) {
  const Queue queue = make_queue("Work", 2);
  QueueBench bench({queue});
  auto& engine = *bench.engine;
  using S = DownloadStatus;
  // Oldest first; the start takes the two newest.
  const std::vector<S> before{S::Paused, S::Failed, S::Pending, S::Completed,
                              S::Queued, S::Paused, S::Failed};
  // Five of the seven are startable: indexes 6, 5, 4, 1 and 0. The start resumes 6 and 5, so 4, 1
  // and 0 have to wait; 4 is Queued already, and 0 and 1 become so. Indexes 5 and 6 keep their old
  // status because the fake's resume does not change what is stored.
  const std::vector<S> after{S::Queued, S::Queued, S::Pending, S::Completed,
                             S::Queued, S::Paused, S::Failed};
  // The ids come back in the order of the statuses, so one index serves the status tables and the
  // expected resumes alike.
  const std::vector<Uuid> ids = add_minute_apart(engine, queue.id, before, at(10, 0));

  LogCapture logs;
  ASSERT_TRUE(bench.manager->start_queue(queue.id, engine).ok());
  EXPECT_EQ(engine.resumed(), (std::vector<Uuid>{ids[6], ids[5]}));
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(engine.status_of(ids[i]), after[i]) << i;
  EXPECT_TRUE(logs.contains_in_order(
      {"Started 2 downloads", "3 downloads wait for their turn in queue Work"}))
      << logs.dump();

  // Their turn: the advance reaches them, oldest first.
  ASSERT_TRUE(advance_queue(*bench.manager, engine, queue.id).ok());
  // The list grows across both calls. Nothing is stored as Downloading in this fake, so the
  // advance has two free slots and gives them to the oldest Queued, 0 and 1. Index 4 still waits.
  EXPECT_EQ(engine.resumed(), (std::vector<Uuid>{ids[6], ids[5], ids[0], ids[1]}));
}

// The limit counts successful resumes. The newest is tried first and refused, the next one fills
// the single slot, and the oldest is not tried. One refused download does not make the start fail.
TEST(StartQueue, AFailedResumeTakesNoSlot) {
  const Queue queue = make_queue("One", 1);
  QueueBench bench({queue});
  const Uuid newest =
      bench.engine->add(make_download("n", queue.id, DownloadStatus::Queued, at(8, 2)));
  const Uuid next =
      bench.engine->add(make_download("m", queue.id, DownloadStatus::Queued, at(8, 1)));
  bench.engine->add(make_download("o", queue.id, DownloadStatus::Queued, at(8, 0)));
  bench.engine->fail_resume_of(newest);

  LogCapture logs;
  ASSERT_TRUE(bench.manager->start_queue(queue.id, *bench.engine).ok());
  EXPECT_EQ(bench.engine->resumed(), (std::vector<Uuid>{newest, next}));
  EXPECT_TRUE(logs.contains("Failed to start download " + uuid_text(newest) +
                            ": Network error: connection refused"));
}

// A start does not complete a queue, even when it finds nothing to do. Completion is left to
// advance_queue, so a queue started while empty stays open for downloads added later.
TEST(StartQueue, WithNothingStartableStaysRunningWithoutCompletion) {
  const Queue queue = make_queue("Done", 3);
  QueueBench bench({queue});
  bench.engine->add(make_download("x", queue.id, DownloadStatus::Completed, at(7, 0)));

  LogCapture logs;
  ASSERT_TRUE(bench.manager->start_queue(queue.id, *bench.engine).ok());
  EXPECT_TRUE(bench.manager->is_queue_running(queue.id));
  EXPECT_EQ(queue_events(bench.events), std::vector<CoreEvent>{events::QueueStarted{queue.id}});
  EXPECT_TRUE(
      logs.contains_in_order({"Found 0 startable downloads in queue", "Started 0 downloads"}));
}

// A limit of 0 means no starts, not an unlimited number. The queue still counts as running.
TEST(StartQueue, ZeroLimitIsAnnouncedButResumesNothing) {
  const Queue queue = make_queue("Zero", 0);
  QueueBench bench({queue});
  bench.engine->add(make_download("x", queue.id, DownloadStatus::Queued, at(7, 0)));

  ASSERT_TRUE(bench.manager->start_queue(queue.id, *bench.engine).ok());
  EXPECT_TRUE(bench.engine->resumed().empty());
  EXPECT_TRUE(bench.manager->is_queue_running(queue.id));
}

// The id is looked up before anything changes, so a failed lookup leaves no running flag and no
// event behind. The error uses the wording for a missing download.
TEST(StartQueue, UnknownQueueFailsWithoutAnyEffect) {
  QueueBench bench({});
  const Uuid unknown = new_uuid_v4();

  const CoreStatus started = bench.manager->start_queue(unknown, *bench.engine);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(core_error_message(started.error()), "Download not found: " + uuid_text(unknown));
  EXPECT_FALSE(bench.manager->is_queue_running(unknown));
  EXPECT_TRUE(drain(bench.events).empty());
}

// The queue is marked running and announced before the downloads are listed. When the listing
// fails, the caller gets an error while the queue runs on, so an error from start_queue does not
// mean that the queue is stopped.
TEST(StartQueue, StoreFailureLeavesTheQueueRunningAndAnnounced) {
  QueueBench bench({});
  bench.engine->add(make_download("x", nil_uuid(), DownloadStatus::Queued, at(7, 0)));
  bench.engine->fail_listing(true);

  const CoreStatus started = bench.manager->start_queue(nil_uuid(), *bench.engine);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().kind, CoreErrorKind::DatabaseError);
  EXPECT_TRUE(bench.manager->is_queue_running(nil_uuid()));
  EXPECT_EQ(queue_events(bench.events), std::vector<CoreEvent>{events::QueueStarted{nil_uuid()}});
  EXPECT_TRUE(bench.engine->resumed().empty());
}

// Starting again is a full second start, with its own event and its own resumes. The same download
// is resumed twice here because the fake leaves it stored as Queued.
TEST(StartQueue, StartingARunningQueueAnnouncesAndResumesAgain) {
  QueueBench bench({});
  bench.engine->add(make_download("x", nil_uuid(), DownloadStatus::Queued, at(7, 0)));

  ASSERT_TRUE(bench.manager->start_queue(nil_uuid(), *bench.engine).ok());
  ASSERT_TRUE(bench.manager->start_queue(nil_uuid(), *bench.engine).ok());
  EXPECT_EQ(bench.engine->resumed().size(), 2u);
  EXPECT_EQ(queue_events(bench.events).size(), 2u);
}

// ---- Stopping --------------------------------------------------------------

TEST(MarkQueueStopped, AnnouncesCompletionWhetherOrNotTheQueueRan) {
  // Marking a queue as stopped clears its running flag and leaves it in the registry.
  const Queue queue = make_queue("Q", 1);
  QueueBench bench({queue});
  ASSERT_TRUE(bench.manager->start_queue(queue.id, *bench.engine).ok());
  drain(bench.events);

  bench.manager->mark_queue_stopped(queue.id);
  EXPECT_FALSE(bench.manager->is_queue_running(queue.id));
  EXPECT_TRUE(bench.manager->get_queue(queue.id));

  // Neither registration nor a running state is checked first: this id belongs to no queue, and
  // its completion is announced all the same. Callers that want one event per run must see to that
  // themselves.
  const Uuid never_ran = new_uuid_v4();
  bench.manager->mark_queue_stopped(never_ran);
  EXPECT_EQ(drain(bench.events), (std::vector<CoreEvent>{events::QueueCompleted{queue.id},
                                                         events::QueueCompleted{never_ran}}));
}

TEST(StopQueue, StopsFirstThenPausesOnlyDownloadingNewestFirst) {
  const Queue queue = make_queue("Q", 4);
  QueueBench bench({queue});
  auto& engine = *bench.engine;
  const Uuid older =
      engine.add(make_download("o", queue.id, DownloadStatus::Downloading, at(6, 0)));
  const Uuid newer =
      engine.add(make_download("n", queue.id, DownloadStatus::Downloading, at(6, 5)));
  const Uuid queued = engine.add(make_download("q", queue.id, DownloadStatus::Queued, at(6, 3)));
  // Makes the fake publish its pauses on the same channel as the manager, so that the order of
  // stopping and pausing can be read from one receiver.
  engine.announce_pauses_on(bench.sender);
  ASSERT_TRUE(bench.manager->start_queue(queue.id, engine).ok());
  // The start has announced itself already. Without this drain its event would be the first one
  // seen below.
  drain(bench.events);

  ASSERT_TRUE(bench.manager->stop_queue(queue.id, engine).ok());
  EXPECT_FALSE(bench.manager->is_queue_running(queue.id));
  EXPECT_EQ(engine.paused(), (std::vector<Uuid>{newer, older}));
  EXPECT_EQ(engine.status_of(queued), DownloadStatus::Queued);
  const std::vector<CoreEvent> seen = drain(bench.events);
  ASSERT_FALSE(seen.empty());
  // The completion comes ahead of the pause events, which shows that the queue was no longer
  // running when its downloads were paused.
  EXPECT_EQ(seen.front(), CoreEvent{events::QueueCompleted{queue.id}});
}

// A Queued download whose start waits for a transfer slot would take the
// first slot a pause frees: it is paused first. One that waits only for
// its queue's turn stays Queued; the queue is stopped, so nothing starts it.
TEST(StopQueue, PausesTheWaitsForASlotFirstThenTheRunningOnesAndLeavesTheRest) {
  const Queue queue = make_queue("Q", 4);
  QueueBench bench({queue});
  auto& engine = *bench.engine;
  using S = DownloadStatus;
  // Created at 6:00 to 6:04. Indexes 1 and 2 are held for a slot, index 3 only waits for its turn,
  // and the queue is never started: stop_queue works on the downloads whether or not the queue
  // ran.
  const std::vector<Uuid> ids = add_minute_apart(
      engine, queue.id, {S::Downloading, S::Queued, S::Queued, S::Queued, S::Failed}, at(6, 0));
  engine.hold_for_slot(ids[1]);
  engine.hold_for_slot(ids[2]);

  ASSERT_TRUE(bench.manager->stop_queue(queue.id, engine).ok());
  // The held ones come first, newest before oldest, then the running one. Index 3 stays Queued and
  // the Failed one is not touched.
  EXPECT_EQ(engine.paused(), (std::vector<Uuid>{ids[2], ids[1], ids[0]}));
  EXPECT_EQ(engine.status_of(ids[3]), DownloadStatus::Queued);
  EXPECT_EQ(engine.status_of(ids[4]), DownloadStatus::Failed);
}

// Pausing ends at the first error. The newer download from 6:05 is tried first and fails, so the
// older one is never reached and is still Downloading when the error comes back. The paused list
// records attempts, which is why the failed one is in it.
TEST(StopQueue, FirstPauseFailureEndsItWithTheQueueStopped) {
  const Queue queue = make_queue("Q", 4);
  QueueBench bench({queue});
  auto& engine = *bench.engine;
  const Uuid newer =
      engine.add(make_download("n", queue.id, DownloadStatus::Downloading, at(6, 5)));
  const Uuid older =
      engine.add(make_download("o", queue.id, DownloadStatus::Downloading, at(6, 0)));
  engine.fail_pause_of(newer);

  const CoreStatus stopped = bench.manager->stop_queue(queue.id, engine);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind, CoreErrorKind::DatabaseError);
  EXPECT_EQ(engine.paused(), std::vector<Uuid>{newer});
  EXPECT_EQ(engine.status_of(older), DownloadStatus::Downloading);
  EXPECT_FALSE(bench.manager->is_queue_running(queue.id));
}

// ---- Create, update, delete --------------------------------------------------

class QueueChanges : public ::testing::Test {
 protected:
  // The manager writes its queue files into this directory and does not create it. Without it,
  // creating a queue ends in an IoError.
  QueueChanges() { std::filesystem::create_directories(dir_.path() / queues_dir_name); }

  // Reads the queue back through the loader, so a comparison with the result covers saving and
  // loading together. An empty result can mean that no file holds this id or that loading failed
  // as a whole.
  std::optional<Queue> file_of(const Uuid& id) const {
    auto loaded = load_queue_files(dir_.path());
    if (!loaded.ok()) return std::nullopt;
    for (const Queue& queue : loaded.value()) {
      if (queue.id == id) return queue;
    }
    return std::nullopt;
  }

  // Must stay ahead of bench_, whose initialiser uses this path. Members are built in the order of
  // their declaration.
  TempDir dir_;
  QueueBench bench_{{}, dir_.path()};
};

// The name argument wins over the name in the options, and a segment_count of 8 is not taken over:
// the new queue has none. The returned queue, the registry's copy and the file's content must all
// be equal.
TEST_F(QueueChanges, CreateUsesTheDefaultsAndTheNameArgumentAndWritesTheFile) {
  QueueOptions options;
  options.name = "Other";
  options.segment_count = 8;
  auto created = bench_.manager->create_queue("Work", options);
  ASSERT_TRUE(created.ok());

  const Queue& queue = created.value();
  EXPECT_NE(queue.id, nil_uuid());
  EXPECT_EQ(queue.id.version(), boost::uuids::uuid::version_random_number_based);
  EXPECT_EQ(queue.name, "Work");
  EXPECT_EQ(queue.color, "#49ab84");
  EXPECT_EQ(queue.max_concurrent, 2u);
  EXPECT_EQ(queue.segment_count, std::nullopt);
  EXPECT_EQ(queue.post_action, PostAction{});
  EXPECT_EQ(bench_.manager->get_queue(queue.id), queue);
  EXPECT_EQ(file_of(queue.id), queue);
}

// The queue is registered before its file is written. When the write fails, the caller gets an
// error, yet the registry holds two queues, the default and the new one.
TEST_F(QueueChanges, CreateKeepsTheQueueRegisteredWhenItsFileCannotBeWritten) {
  std::filesystem::remove_all(dir_.path() / queues_dir_name);
  auto created = bench_.manager->create_queue("Lost", {});
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().kind, CoreErrorKind::IoError);
  EXPECT_EQ(bench_.manager->get_queues().size(), 2u);
}

// A field left out of the options keeps its value, an explicit null clears it and a value replaces
// it. So the icon stays, the speed limit of 5000 goes and max_concurrent becomes 3.
TEST_F(QueueChanges, UpdateReplacesGivenFieldsClearsNullOnesAndRewritesTheFile) {
  QueueOptions create;
  create.speed_limit = std::uint64_t{5000};
  create.icon = std::string("🌙");
  const Queue queue = bench_.manager->create_queue("Night", create).value();

  QueueOptions change;
  change.max_concurrent = 3;
  change.color = "#000000";
  // This null is different from leaving the field alone, which would keep the 5000.
  change.speed_limit = TriState<std::uint64_t>::null();
  // As in create_queue, the value is accepted without an error but not stored; the updated queue
  // still has no segment count.
  change.segment_count = 4;
  Schedule schedule;
  schedule.enabled = true;
  schedule.days = {Weekday::Sat};
  change.schedule = schedule;

  LogCapture logs;
  auto updated = bench_.manager->update_queue(queue.id, change);
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated->max_concurrent, 3u);
  EXPECT_EQ(updated->color, "#000000");
  EXPECT_EQ(updated->speed_limit, std::nullopt);
  EXPECT_EQ(updated->icon, "🌙");
  EXPECT_EQ(updated->segment_count, std::nullopt);
  EXPECT_EQ(updated->schedule, schedule);
  EXPECT_EQ(updated->name, "Night");
  EXPECT_EQ(bench_.manager->get_queue(queue.id), updated.value());
  EXPECT_EQ(file_of(queue.id), updated.value());
  EXPECT_TRUE(
      logs.contains("update_queue: id=" + uuid_text(queue.id) + ", options=" + debug_text(change)));
  // Fixes the text form of the options: a field that was not given prints as None and a given one
  // as Some with its quoted value.
  EXPECT_TRUE(logs.contains("options=QueueOptions { name: None, color: Some(\"#000000\")"))
      << logs.dump();
}

TEST_F(QueueChanges, UpdatingTheDefaultGivesItAFileThatStandsForItNextStart) {
  QueueOptions change;
  change.name = "Everything";
  ASSERT_TRUE(bench_.manager->update_queue(nil_uuid(), change).ok());

  auto loaded = load_queue_files(dir_.path());
  ASSERT_TRUE(loaded.ok());
  // A second registry built from the same directory plays the next program start. The changed
  // default was saved under the nil id, so it takes the place of the built-in one and the count
  // stays at 1.
  QueueBench restarted(loaded.value(), dir_.path());
  EXPECT_EQ(restarted.manager->get_queues().size(), 1u);
  EXPECT_EQ(restarted.manager->get_queue(nil_uuid())->name, "Everything");
}

// An update does not create a missing queue; even empty options fail for an unknown id.
TEST_F(QueueChanges, UpdateOfAnUnknownQueueFails) {
  const Uuid unknown = new_uuid_v4();
  auto updated = bench_.manager->update_queue(unknown, {});
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(core_error_message(updated.error()), "Download not found: " + uuid_text(unknown));
}

TEST_F(QueueChanges, DeleteRemovesQueueRunningStateAndFileWithoutCompletion) {
  const Queue queue = bench_.manager->create_queue("Temp", {}).value();
  ASSERT_TRUE(bench_.manager->start_queue(queue.id, *bench_.engine).ok());
  // Removes the event of the start, so the empty check below speaks for the deletion alone.
  drain(bench_.events);

  // Deleting a running queue is allowed. The registry entry, the running flag and the file all go,
  // but unlike mark_queue_stopped it publishes no completion, so listeners do not learn of the
  // deletion from that event.
  ASSERT_TRUE(bench_.manager->delete_queue(queue.id).ok());
  EXPECT_EQ(bench_.manager->get_queue(queue.id), std::nullopt);
  EXPECT_FALSE(bench_.manager->is_queue_running(queue.id));
  EXPECT_FALSE(std::filesystem::exists(queue_file_path(dir_.path(), queue.id)));
  EXPECT_TRUE(drain(bench_.events).empty());

  // Deleting an id that has neither a queue nor a file counts as success, so a repeated deletion
  // does no harm.
  EXPECT_TRUE(bench_.manager->delete_queue(new_uuid_v4()).ok());
}

// The nil id is refused with an error of its own, and the default stays registered.
TEST_F(QueueChanges, TheDefaultQueueCannotBeDeleted) {
  const CoreStatus deleted = bench_.manager->delete_queue(nil_uuid());
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(core_error_message(deleted.error()), "Invalid operation: Cannot delete default queue");
  EXPECT_TRUE(bench_.manager->get_queue(nil_uuid()));
}

}  // namespace
}  // namespace velmora
