/*
 * Runs the engine whole, from start-up to shutdown, against a local test server, and checks what
 * it leaves behind on four sides: stored rows, announced events, log lines and the requests the
 * server saw. Rows that an earlier run would have left are written straight into the store before
 * the engine starts. Tests that need a transfer caught midway let the server stall it, act while
 * it hangs, then release the stall; most then wait for an event or for the download's thread to
 * end before comparing files. GoogleTest builds the fixture anew for each test, so the cases share
 * no fixture object.
 */
#include "core/core.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/media/media_jobs.hpp"
#include "core/store/credentials.hpp"
#include "core/store/queue_files.hpp"
#include "core/transfer/part_files.hpp"
#include "tests/core/core_test_fixture.hpp"
#include "tests/core/store/stalling_secret_store.hpp"
#include "tests/support/test_body.hpp"
#include "tests/support/test_proxy.hpp"

namespace velmora::testkit {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::uint64_t kKiB = 1024;

// Matches the announcement of one particular download. The variant lookup yields null for any
// other kind of event, so the null check has to come before the id is read.
bool is_added(const CoreEvent& event, const Uuid& id) {
  const auto* added = std::get_if<events::DownloadAdded>(&event);
  return added != nullptr && added->download.id == id;
}

// Matches a status change of this download whatever the new status is, which is enough to find the
// first one or to notice that one was announced at all.
bool is_status_of(const CoreEvent& event, const Uuid& id) {
  const auto* changed = std::get_if<events::DownloadStatusChanged>(&event);
  return changed != nullptr && changed->id == id;
}

// Counts the threads of the whole process, the test server's included, by listing /proc/self/task,
// which holds one entry per thread. This ties the helper to Linux, and the number means something
// only next to a baseline taken in the same test.
std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// The thread count once it has come down to `limit`, or as it stands after
// ten seconds. A joined thread can still be listed for a moment: the kernel
// wakes the joiner before it removes the thread's entry. A thread left
// running stays listed, and the count stays above the limit.
std::size_t thread_count_settled_to(std::size_t limit) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t count = thread_count();
  // Leaves as soon as the count is at or under the limit, so the usual case costs a few polls of 5
  // ms. After the deadline the last count is returned even if it is too high, and the caller has
  // to compare it with the limit again.
  while (count > limit && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = thread_count();
  }
  return count;
}

// A body whose transfer hangs after 64 KiB, so a test can act at a known point in the middle of
// it. The usual order is to wait for the stall, send the request under test, then release the
// stall. The stall is limited to one attempt, which lets a resumed transfer run through.
Resource stalling(const Body& body) {
  return Resource{.body = body, .stall = Stall{.after_bytes = 64 * kKiB, .attempts = 1}};
}

// A one-byte resource whose only interest is the name in its Content-Disposition header. The name
// goes between the quotes unescaped, so it must not contain a quote or a backslash.
Resource named(std::string filename) {
  return Resource{
      .body = Body::text("x"),
      .headers = {{"Content-Disposition", fmt::format("attachment; filename=\"{}\"", filename)}}};
}

// A stored record whose folder lies under the test's own directory: a
// stream's restart creates its folder, and nothing outside may be written.
Download seeded(Persistence& store, const std::filesystem::path& folder, std::string name,
                DownloadStatus status, int age_seconds,
                std::string url = "https://example.com/file") {
  Download download = new_download(std::move(url), folder, nil_uuid());
  download.filename = std::move(name);
  download.status = status;
  // The age is subtracted from the present time, so a larger age means an older record. Tests rely
  // on this to fix the order in which the records come back from the store.
  download.created_at = utc_now() - std::chrono::seconds(age_seconds);
  // An EXPECT and not an ASSERT, because a GoogleTest ASSERT returns from the function without a
  // value and would not compile in one that returns a Download.
  EXPECT_TRUE(store.save_download(download).ok());
  return download;
}

// ---- Start-up -------------------------------------------------------------------

using CoreStartupTest = CoreFixture;

TEST_F(CoreStartupTest, FirstStartOnAnEmptyDirectoryPreparesEverything) {
  Core& core = start_core();

  EXPECT_TRUE(std::filesystem::exists(data_dir() / "downloads.db"));
  EXPECT_TRUE(std::filesystem::is_directory(data_dir() / "queues"));
  EXPECT_TRUE(std::filesystem::is_empty(data_dir() / "queues"));  // no file for Default
  // Created private, never created open and narrowed afterwards.
  EXPECT_EQ(std::filesystem::status(data_dir()).permissions(), std::filesystem::perms::owner_all);
  EXPECT_FALSE(logs_.contains("Narrowed the permissions")) << logs_.dump();
  // The order matters here: the defaults are written before they are read back, the downloads are
  // restored after the settings are known, and the scheduler starts last, when there is a complete
  // state to schedule from.
  EXPECT_TRUE(logs_.contains_in_order(
      {"Settings saved to database: default_segments=4", "Loaded settings: default_segments=4",
       "Loaded 0 downloads from database", "Restored 0 downloads from database",
       "Starting queue scheduler"}))
      << logs_.dump();

  // The built-in queue lives in memory under the nil id with four slots, although the queues
  // directory was found empty above.
  const std::vector<Queue> queues = core.queue_manager->get_queues();
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0].id, nil_uuid());
  EXPECT_EQ(queues[0].name, "Default");
  EXPECT_EQ(queues[0].max_concurrent, 4u);
  // Compares the row in the database with the settings in memory, so a field that is lost or
  // altered on the way through the store shows up as a difference.
  auto stored_settings = core.download_manager->pool()->load_settings();
  ASSERT_TRUE(stored_settings.ok());
  EXPECT_EQ(stored_settings.value(), core.current_settings());
}

TEST_F(CoreStartupTest, InterruptedDownloadsBecomePausedAndNothingElseChanges) {
  Download oldest, middle, newest, queued;
  {
    // The store handle ends with this block, before the engine starts, so the engine meets the
    // rows as it would meet those of an earlier run.
    auto store = open_store();
    oldest = seeded(*store, destination(), "oldest.bin", DownloadStatus::Downloading, 30);
    middle = seeded(*store, destination(), "middle.bin", DownloadStatus::Downloading, 20);
    newest = seeded(*store, destination(), "newest.bin", DownloadStatus::Downloading, 10);
    // The youngest of the four, and the only one not Downloading. It shows that the reset goes by
    // status: this row is loaded with the others but must stay Queued.
    queued = seeded(*store, destination(), "queued.bin", DownloadStatus::Queued, 5);
  }
  start_core();

  for (const Download& download : {oldest, middle, newest}) {
    EXPECT_EQ(stored(download.id).status, DownloadStatus::Paused);
  }
  EXPECT_EQ(stored(queued.id).status, DownloadStatus::Queued);
  // The ages of 30, 20 and 10 seconds make the expected order newest, middle, oldest, because rows
  // are loaded with the latest creation time first. Rows seeded in the same order they are
  // expected in would not show that.
  EXPECT_TRUE(logs_.contains_in_order(
      {"Loaded 4 downloads from database", "Resetting stale Downloading → Paused: newest.bin",
       "Resetting stale Downloading → Paused: middle.bin",
       "Resetting stale Downloading → Paused: oldest.bin", "Restored 4 downloads from database"}))
      << logs_.dump();
}

TEST_F(CoreStartupTest, AQueueFileWithTheNilIdReplacesTheBuiltInDefault) {
  std::filesystem::create_directories(data_dir() / "queues");
  Queue mine;
  // The nil id is what marks a queue as the default one. A file with this id must take the place
  // of the built-in queue, so the list below still has one entry, with the name and the limit of 2
  // from the file.
  mine.id = nil_uuid();
  mine.name = "Mine";
  mine.color = "#123456";
  mine.max_concurrent = 2;
  ASSERT_TRUE(save_queue_file(data_dir(), mine).ok());

  Core& core = start_core();

  const std::vector<Queue> queues = core.queue_manager->get_queues();
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0].name, "Mine");
  EXPECT_EQ(queues[0].max_concurrent, 2u);
}

TEST_F(CoreStartupTest, ADatabaseThatIsNotSqliteFailsStartUpWithNothingLeftRunning) {
  std::filesystem::create_directories(data_dir());
  std::ofstream(data_dir() / "downloads.db") << "these bytes are no SQLite database, not at all";
  // The baseline is taken right before the engine is opened, so the threads that the fixture
  // already runs are counted on both sides and only those left by the failed start would make a
  // difference.
  const std::size_t threads_before = thread_count();

  auto opened = open_core();

  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, CoreErrorKind::DatabaseError);
  EXPECT_LE(thread_count_settled_to(threads_before), threads_before);
  EXPECT_FALSE(logs_.contains("Starting queue scheduler"));
  // Nor is the data directory left locked.
  std::filesystem::remove(data_dir() / "downloads.db");
  // With the bad file gone, the same directory must open. The engine made here is a temporary and
  // is destroyed at the end of this statement.
  EXPECT_TRUE(open_core().ok());
}

TEST_F(CoreStartupTest, ASecondEngineOnTheSameDirectoryIsRefused) {
  Core& first = start_core();

  auto second = open_core();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(core_error_message(second.error()), "IO error: Another instance is already running");

  // The shutdown alone must give up the directory: the first engine object still exists when the
  // next one is opened.
  first.shutdown();
  EXPECT_TRUE(open_core().ok());
}

TEST_F(CoreStartupTest, AStoredManualProxyCarriesTheFirstRequests) {
  TestProxy proxy;
  // The proxy sends whatever it is asked for to the local server, whatever host the request names.
  // That lets the test use a host name that does not exist.
  proxy.route_all_to(server_.port());
  server_.serve("/thing", named("through-proxy.bin"));
  {
    auto store = open_store();
    Settings settings = default_settings();
    settings.proxy.mode = "manual";
    settings.proxy.http_proxy = proxy.url();
    ASSERT_TRUE(store->save_settings(settings).ok());
  }
  Core& core = start_core();

  // Names under .test are reserved and do not resolve, and the path has no extension, so the add
  // has to ask the server for a name. The answer can arrive only if the request went through the
  // stored proxy.
  auto added = core.add_download("http://files.example.test/thing", destination(), nil_uuid(),
                                 std::nullopt, std::nullopt, false);

  ASSERT_TRUE(added.ok());
  EXPECT_EQ(added->filename, "through-proxy.bin");
  EXPECT_GE(proxy.request_count(), 1u);
}

TEST_F(CoreStartupTest, AnUnusableManualProxyFallsBackToTheEnvironment) {
  server_.serve("/direct", named("direct.bin"));
  {
    auto store = open_store();
    Settings settings = default_settings();
    settings.proxy.mode = "manual";
    // The bracket opens an IPv6 address that is never closed, so this cannot be parsed as a URL.
    // The engine must still start, log the problem and reach the server without this proxy.
    settings.proxy.http_proxy = "http://[bad";
    ASSERT_TRUE(store->save_settings(settings).ok());
  }
  Core& core = start_core();
  EXPECT_TRUE(logs_.contains("Invalid HTTP proxy")) << logs_.dump();

  auto added = core.add_download(server_.url("/direct"), destination(), nil_uuid(), std::nullopt,
                                 std::nullopt, false);
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(added->filename, "direct.bin");
}

// ---- Adding ---------------------------------------------------------------------

using CoreAddTest = CoreFixture;

TEST_F(CoreAddTest, TheNameComesFromThePathAndTheServerIsAskedOnlyWithoutAnExtension) {
  struct Case {
    std::string path;  // as served; the address adds the query, if any
    std::string query;
    std::string expected;
    bool probed;
  };
  // The first two names have a usable extension and are taken as they are. The others are asked
  // for: an empty last part, a bare root, a name without a dot whose query does not count, and
  // archive.2024, where the digits after the dot are not accepted as an extension.
  const std::vector<Case> cases = {
      {"/docs/report.pdf", "", "report.pdf", false},
      {"/docs/data.tar.gz", "", "data.tar.gz", false},
      {"/files/", "", "listing.zip", true},
      {"/", "", "root.bin", true},
      {"/get", "?id=7", "got.bin", true},
      {"/archive.2024", "", "archive-2024.tar", true},
  };
  // The two addresses under /docs are deliberately not served, since adding them must not send any
  // request.
  server_.serve("/files/", named("listing.zip"));
  server_.serve("/", named("root.bin"));
  server_.serve("/get", named("got.bin"));
  server_.serve("/archive.2024", named("archive-2024.tar"));
  Core& core = start_core();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto added = core.add_download(server_.url(c.path) + c.query, destination(), nil_uuid(),
                                   std::nullopt, std::nullopt, false);
    ASSERT_TRUE(added.ok()) << core_error_message(added.error());
    EXPECT_EQ(added->filename, c.expected);
    EXPECT_EQ(added->status, DownloadStatus::Queued);
    EXPECT_EQ(stored(added->id).status, DownloadStatus::Queued);
    // Checks both directions at once: a HEAD request must have been seen where a probe is
    // expected, and none where it is not. The path is compared without the query, which is why the
    // table keeps the two apart.
    EXPECT_EQ(requests_with(c.path, "HEAD") > 0, c.probed);
    EXPECT_TRUE(
        events_->wait_for([&](const CoreEvent& event) { return is_added(event, added->id); }));
  }
  EXPECT_TRUE(
      logs_.contains("[add_download] Resolved filename 'files' → 'listing.zip' from "
                     "response headers"));
  // Adding without starting must not fetch anything. The probe is a HEAD request, so the count of
  // GET requests stays at zero even for an address that was probed.
  EXPECT_EQ(requests_with("/docs/report.pdf", "GET") + requests_with("/files/", "GET"), 0u);
}

TEST_F(CoreAddTest, AProbeThatFailsOrAgreesKeepsTheName) {
  // The header repeats the name already taken from the path, so there is nothing to change and no
  // line about a resolved name may be logged.
  server_.serve("/same", named("same"));
  Core& core = start_core();

  auto agreed = core.add_download(server_.url("/same"), destination(), nil_uuid(), std::nullopt,
                                  std::nullopt, false);
  ASSERT_TRUE(agreed.ok());
  EXPECT_EQ(agreed->filename, "same");
  EXPECT_FALSE(logs_.contains("Resolved filename"));

  // Nothing is expected to listen on port 1, so the probe fails with a network error. The add must
  // succeed all the same, with the name from the path.
  const std::string unreachable = "http://127.0.0.1:1/thing";
  auto kept =
      core.add_download(unreachable, destination(), nil_uuid(), std::nullopt, std::nullopt, false);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->filename, "thing");
  const auto line = logs_.find("[add_download] Could not probe");
  ASSERT_TRUE(line.has_value());
  // The line is checked in two parts because the detail of the network error between them is not
  // fixed by this test.
  EXPECT_THAT(line->text, HasSubstr("Could not probe 'http://127.0.0.1:1/thing' for a better "
                                    "filename (Network error: "));
  EXPECT_THAT(line->text, HasSubstr("), keeping 'thing'"));
}

TEST_F(CoreAddTest, AnAddressThatIsNoUrlIsRefusedAndNothingIsStored) {
  Core& core = start_core();
  auto added =
      core.add_download("not a url", destination(), nil_uuid(), std::nullopt, std::nullopt, false);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(core_error_message(added.error()), "Invalid URL: not a url");
  // A refused address must leave no trace: neither a row in the store nor an event for a listener.
  auto all = core.download_manager->pool()->get_all_downloads();
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE(all->empty());
  EXPECT_TRUE(events_->all().empty());
}

TEST_F(CoreAddTest, AnAddedDownloadStartedAtOnceIsAnnouncedBeforeItsTransfer) {
  const Body body = Body::generated(200 * kKiB, 21);
  server_.serve("/now.bin", {.body = body});
  Core& core = start_core();

  auto added = core.add_download(server_.url("/now.bin"), destination(), nil_uuid(), std::nullopt,
                                 "session=1", true);

  ASSERT_TRUE(added.ok());
  // The returned record shows the download as it was added, so it still says Queued although the
  // start was requested in the same call.
  EXPECT_EQ(added->status, DownloadStatus::Queued);
  EXPECT_EQ(added->cookies, "session=1");
  ASSERT_TRUE(events_->wait_for_status(added->id, DownloadStatus::Completed)) << logs_.dump();
  // The two positions in the event stream are compared, not the times. A listener that hears of a
  // status before the download itself would have no entry to apply it to.
  const auto announced =
      events_->index_of([&](const CoreEvent& e) { return is_added(e, added->id); });
  const auto first_status =
      events_->index_of([&](const CoreEvent& e) { return is_status_of(e, added->id); });
  ASSERT_TRUE(announced && first_status);
  EXPECT_LT(*announced, *first_status);
  EXPECT_EQ(file_sha256_hex(destination() / "now.bin"), body.sha256_hex());
}

// Adds into one folder that run at once must not come away with one name:
// every one of them is held after choosing its name until all have chosen
// (or a while has passed), which without the name lock makes them all pick
// the same free name.
TEST_F(CoreAddTest, ConcurrentAddsIntoOneFolderGetDistinctNames) {
  constexpr int kAdds = 6;
  std::mutex mutex;
  std::condition_variable all_chosen;
  int chosen = 0;
  CoreOptions options;
  // Holds each add at the point where it has picked a name. When the name lock lets only one
  // through at a time, the first five each wait out their 300 ms and the sixth finds the count
  // complete, so the test takes about 1.5 s. The timeout is what keeps the lock from turning this
  // wait into a deadlock.
  options.manager.after_name_chosen = [&](const std::string&) {
    std::unique_lock lock(mutex);
    ++chosen;
    all_chosen.notify_all();
    all_chosen.wait_for(lock, std::chrono::milliseconds(300), [&] { return chosen >= kAdds; });
  };
  Core& core = start_core(std::move(options));

  // Sized in advance so that each thread writes its own element and no lock is needed. The
  // elements are read only after the joins.
  std::vector<std::string> names(kAdds);
  std::vector<std::thread> adders;
  for (int i = 0; i < kAdds; ++i) {
    adders.emplace_back([&, i] {
      auto added = core.add_download(server_.url("/same.bin"), destination(), nil_uuid(),
                                     std::nullopt, std::nullopt, false);
      if (added.ok()) names[i] = added->filename;
    });
  }
  for (std::thread& adder : adders) adder.join();

  const std::set<std::string> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kAdds));
  EXPECT_TRUE(distinct.contains("same.bin"));
  // Six names for one file run from the plain one through (1) to (5), so this name can appear only
  // if all six adds took one. Counting distinct values alone would accept a single failed add,
  // whose entry stays empty.
  EXPECT_TRUE(distinct.contains("same (5).bin"));
}

// ---- Steering -------------------------------------------------------------------

using CoreControlTest = CoreFixture;

TEST_F(CoreControlTest, PauseThenResumeContinuesFromThePartFile) {
  const Body body = Body::generated(256 * kKiB, 22);
  server_.serve("/pr.bin", stalling(body));
  Core& core = start_core();
  auto added = core.add_download(server_.url("/pr.bin"), destination(), nil_uuid(), std::nullopt,
                                 std::nullopt, false);
  ASSERT_TRUE(added.ok());
  const Uuid id = added->id;

  // The download was added without being started, so this first resume acts as the start and reads
  // the record from the store.
  ASSERT_TRUE(core.resume_download(id).ok());
  EXPECT_TRUE(logs_.contains(fmt::format("Resuming download {} from DB", uuid_text(id))));
  ASSERT_TRUE(server_.wait_for_stalls(1));
  ASSERT_TRUE(core.pause_download(id).ok());
  // The thread must have ended before the part file is measured. Until then it could still write,
  // and the length taken below would not be the offset that the resumed request asks for.
  ASSERT_TRUE(wait_thread_end(id));
  server_.release_stalls();
  EXPECT_EQ(stored(id).status, DownloadStatus::Paused);
  const auto part = file_length(part_file_path(app_scratch(), id, 0));
  ASSERT_TRUE(part.has_value());

  ASSERT_TRUE(core.resume_download(id).ok());  // the start road: nothing registered
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();

  EXPECT_THAT(events_->statuses(id),
              ElementsAre(DownloadStatus::Downloading, DownloadStatus::Paused,
                          DownloadStatus::Downloading, DownloadStatus::Completed));
  const auto gets = server_.requests_to("/pr.bin");
  ASSERT_FALSE(gets.empty());
  // The last request must ask for exactly the bytes that are missing. If the part holds 65536 of
  // the 262144 bytes, the header reads bytes=65536-262143, because the end of a range is
  // inclusive.
  EXPECT_EQ(gets.back().header("Range"), fmt::format("bytes={}-{}", *part, body.size() - 1));
  EXPECT_EQ(file_sha256_hex(destination() / "pr.bin"), body.sha256_hex());
}

// The data directory's disk is full, so the Failed row cannot be written:
// the download still ends and says so, and the next start repairs the row.
TEST_F(CoreControlTest, AFailureTheStoreRefusesIsAnnouncedAndRepairedAtTheNextStart) {
  server_.serve("/gone.bin", {.body = Body::text("x"), .answers = {{.status = 404}}});
  Core& core = start_core();
  auto added = core.add_download(server_.url("/gone.bin"), destination(), nil_uuid(), std::nullopt,
                                 std::nullopt, false);
  ASSERT_TRUE(added.ok());
  const Uuid id = added->id;
  {
    // The connection goes back to the pool at the end of the block, before the transfer needs one.
    // The trigger is part of the database schema, so it also binds the other connections, and it
    // refuses only the change to failed.
    auto connection = core.download_manager->pool()->acquire();
    ASSERT_TRUE(connection.ok());
    connection->db().exec(
        "CREATE TRIGGER refuse_failed BEFORE UPDATE OF status ON downloads "
        "WHEN NEW.status = 'failed' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  }

  ASSERT_TRUE(core.resume_download(id).ok());
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Failed)) << logs_.dump();
  ASSERT_TRUE(wait_thread_end(id));
  // The refused write leaves the row as the running transfer had it. That is the same state a
  // crash leaves behind, so the ordinary reset at start-up can repair it.
  EXPECT_EQ(stored(id).status, DownloadStatus::Downloading);
  EXPECT_TRUE(logs_.contains("Failed to store the status failed of gone.bin"));

  {
    auto connection = core.download_manager->pool()->acquire();
    ASSERT_TRUE(connection.ok());
    connection->db().exec("DROP TRIGGER refuse_failed");
  }
  // The engine is shut down and destroyed before the next one starts, since a directory that is
  // still in use refuses a second engine.
  core_->shutdown();
  core_.reset();
  start_core();
  EXPECT_EQ(stored(id).status, DownloadStatus::Paused);
}

TEST_F(CoreControlTest, ResumingARunningDownloadWakesItInsteadOfStartingAnother) {
  const Body body = Body::generated(256 * kKiB, 23);
  server_.serve("/wake.bin", stalling(body));
  Core& core = start_core();
  auto added = core.add_download(server_.url("/wake.bin"), destination(), nil_uuid(), std::nullopt,
                                 std::nullopt, true);
  ASSERT_TRUE(added.ok());
  const Uuid id = added->id;
  ASSERT_TRUE(server_.wait_for_stalls(1));

  ASSERT_TRUE(core.resume_download(id).ok());
  EXPECT_TRUE(logs_.contains(fmt::format("Unpaused running download {}", uuid_text(id))));
  EXPECT_TRUE(events_->wait_for([&](const CoreEvent& e) { return is_status_of(e, id); }));
  server_.release_stalls();
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed));

  // The second Downloading comes from the resume, which announces the state again although the
  // transfer never stopped. The single GET checked below shows that no second transfer was
  // started.
  EXPECT_THAT(events_->statuses(id),
              ElementsAre(DownloadStatus::Downloading, DownloadStatus::Downloading,
                          DownloadStatus::Completed));
  EXPECT_EQ(requests_with("/wake.bin", "GET"), 1u);
  EXPECT_EQ(file_sha256_hex(destination() / "wake.bin"), body.sha256_hex());
}

// A pause and a resume sent at once, as for a row still shown running, can
// meet a download whose task has just completed it: after the task's end,
// or while its thread still winds down. The file is fetched once and kept
// under its one name, and the download stays Completed; a pause that finds
// nothing running announces the outcome again, for a page that showed the
// pause at the click.
TEST_F(CoreControlTest, APauseAndResumeThatMeetACompletedDownloadFetchNothingAgain) {
  using enum DownloadStatus;
  struct Case {
    const char* name;
    bool winding_down;
    std::vector<DownloadStatus> announced;
  };
  // Both cases end Completed and differ in the events. After the end, the pause finds nothing
  // running and repeats Completed. While the thread winds down, the download is still registered,
  // so the pause adds no event and Completed appears once.
  const Case cases[] = {{"after-end", false, {Downloading, Completed, Completed}},
                        {"winding-down", true, {Downloading, Completed}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = fmt::format("/{}.bin", c.name);
    const Body body = Body::generated(8 * kKiB, 31);
    server_.serve(path, {.body = body});
    Gate gate;
    CoreOptions options;
    if (c.winding_down) {
      // Holds the thread after its task has returned but before the thread ends, which makes the
      // short moment in between last as long as the test needs.
      options.manager.after_task_returned = [&gate](const Uuid&) { gate.arrive_and_wait(); };
    }
    Core& core = start_core(std::move(options));
    auto added = core.add_download(server_.url(path), destination(), nil_uuid(), std::nullopt,
                                   std::nullopt, false);
    ASSERT_TRUE(added.ok());
    const Uuid id = added->id;

    ASSERT_TRUE(core.resume_download(id).ok());
    if (c.winding_down) {
      // Once the thread has arrived here the task is done, so the row must already say Completed,
      // as the next check confirms for both cases.
      ASSERT_TRUE(gate.wait_arrived());
    } else {
      ASSERT_TRUE(wait_thread_end(id));
    }
    ASSERT_EQ(stored(id).status, DownloadStatus::Completed);
    ASSERT_TRUE(core.pause_download(id).ok());
    ASSERT_TRUE(core.resume_download(id).ok());
    // Lets the held thread go on. In the other case nobody is waiting at the gate and this has no
    // effect.
    gate.open();
    ASSERT_TRUE(wait_thread_end(id));

    EXPECT_EQ(stored(id).status, DownloadStatus::Completed);
    EXPECT_EQ(events_->statuses(id), c.announced);
    EXPECT_EQ(requests_with(path, "GET"), 1u);
    EXPECT_EQ(file_sha256_hex(destination() / path.substr(1)), body.sha256_hex());
    // This is the free name a second fetch would have chosen beside the finished file, so its
    // absence shows that the file was not fetched again.
    EXPECT_FALSE(std::filesystem::exists(destination() / fmt::format("{} (1).bin", c.name)));
    EXPECT_FALSE(core.download_manager->slots().holds(id));
    // Each round needs an engine with its own options. The engine also has to go before the round
    // ends, because its hook refers to the gate, which is local to the loop body.
    core_->shutdown();
    core_.reset();
  }
}

TEST_F(CoreControlTest, CancelStopsTheTransferAndKeepsItsParts) {
  server_.serve("/cancel.bin", stalling(Body::generated(256 * kKiB, 24)));
  Core& core = start_core();
  auto added = core.add_download(server_.url("/cancel.bin"), destination(), nil_uuid(),
                                 std::nullopt, std::nullopt, true);
  ASSERT_TRUE(added.ok());
  const Uuid id = added->id;
  ASSERT_TRUE(server_.wait_for_stalls(1));
  // The handle is taken before the cancel, because the download is no longer active once the call
  // returns. With the handle the test can still wait for the thread itself.
  const TaskCompletion thread = core.download_manager->download_thread(id);

  ASSERT_TRUE(core.cancel_download(id).ok());
  // Checked while the server still holds the transfer: the cancel must take effect at once and not
  // wait for the network.
  EXPECT_FALSE(core.download_manager->is_active(id));
  server_.release_stalls();
  ASSERT_TRUE(thread.wait_for(kEventLimit));

  // Cancelled is expected twice for one cancel, so a listener has to accept the same status
  // repeated.
  EXPECT_THAT(events_->statuses(id),
              ElementsAre(DownloadStatus::Downloading, DownloadStatus::Cancelled,
                          DownloadStatus::Cancelled));
  EXPECT_EQ(stored(id).status, DownloadStatus::Cancelled);
  EXPECT_TRUE(file_length(part_file_path(app_scratch(), id, 0)).has_value());
}

// A stopped transfer's row holds the bytes its parts hold, after a pause,
// a cancel and a quit (the program stops the engine as it quits), also
// across a restart. The row's count was stored only every 5 s while the
// transfer ran, and a pause or cancel left it there, behind the parts.
TEST_F(CoreControlTest, AStoppedTransferStoresTheCountItsPartsHold) {
  // The returned reference is not kept, because the engine is replaced in each round. The code
  // below goes through the fixture's pointer, which follows the replacement.
  start_core();
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.name);
    const std::string path = fmt::format("/{}.bin", c.name);
    // Four segments, each stalling after 64 KiB of its 512 KiB.
    server_.serve(
        path, {.body = Body::generated(2048 * kKiB, 41), .stall = Stall{.after_bytes = 64 * kKiB}});
    // The server's count of stalls runs on over the rounds, so each round waits for four more than
    // it found. Waiting for a plain four would be satisfied at once in the second round, with the
    // new transfer hardly begun.
    const std::size_t stalls_before = server_.stalls_begun();
    auto added = core_->add_download(server_.url(path), destination(), nil_uuid(), std::nullopt,
                                     std::nullopt, true);
    ASSERT_TRUE(added.ok());
    const Uuid id = added->id;
    ASSERT_TRUE(server_.wait_for_stalls(stalls_before + 4)) << logs_.dump();

    const TaskCompletion thread = core_->download_manager->download_thread(id);
    ASSERT_TRUE(stop_as(c.stop, id).ok());
    // What the parts hold once the transfer has stopped (a cancel drops
    // what arrived with it).
    const auto held = [&] {
      // Adds up the lengths of the four part files as they are now, with a missing one counted as
      // zero. It is a function because the sum is needed both before and after the restart.
      std::uint64_t bytes = 0;
      for (std::uint32_t index = 0; index < 4; ++index) {
        bytes += file_length(part_file_path(app_scratch(), id, index)).value_or(0);
      }
      return bytes;
    };
    // After a pause or a cancel the engine still runs and its row can be compared at once. A quit
    // takes the engine down, so that case is checked only after the restart.
    if (c.stop != StopKind::quit) {
      ASSERT_TRUE(thread.wait_for(kEventLimit));
      EXPECT_GT(held(), 0u);
      EXPECT_EQ(stored(id).downloaded, held());
    }
    // The stalls are released only after the old engine is gone, so no further bytes can reach the
    // parts between the stop and the final comparison.
    restart_core();
    server_.release_stalls();

    const Download row = stored(id);
    EXPECT_EQ(row.status, c.after_restart);
    EXPECT_EQ(row.segments.size(), 4u);
    EXPECT_EQ(row.downloaded, held());
  }
}

TEST_F(CoreControlTest, TheFirstEnabledMatchingLoginReachesTheTransfer) {
  const Body body = Body::generated(64 * kKiB, 26);
  server_.serve("/private.bin", {.body = body, .basic_auth = BasicAuth{"wild", "secret"}});
  Core& core = start_core();
  Persistence& store = *core.download_manager->pool();
  // Stores one login with a fresh id. The password is the same for all of them, so the user name
  // alone tells which login was chosen.
  const auto login = [&](std::string domain, std::string user, bool enabled) {
    SiteCredential credential;
    credential.id = new_uuid_v4();
    credential.domain = std::move(domain);
    credential.username = std::move(user);
    credential.password = "secret";
    credential.enabled = enabled;
    credential.created_at = utc_now();
    ASSERT_TRUE(save_credential(store, credential).ok());
  };
  // By character code the domains sort in the order they are saved here, because the star comes
  // before the digits and 0 before 1. The first match that is enabled is therefore the second
  // entry, ahead of the exact address, and the server accepts only that user.
  login("*.0.0.1", "disabled", false);  // sorts first, matches, but is off
  login("*.127.0.0.1", "wild", true);   // the star sorts before the digits
  login("127.0.0.1", "exact", true);
  login("example.com", "other", true);

  const auto found = core.find_credentials_for_url(server_.url("/private.bin"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->username, "wild");

  auto added = core.add_download(server_.url("/private.bin"), destination(), nil_uuid(),
                                 std::nullopt, std::nullopt, true);
  ASSERT_TRUE(added.ok());
  ASSERT_TRUE(events_->wait_for_status(added->id, DownloadStatus::Completed)) << logs_.dump();
  EXPECT_EQ(file_sha256_hex(destination() / "private.bin"), body.sha256_hex());
}

TEST_F(CoreControlTest, ALoginTheKeyringCannotReadIsLeftOutNotSentEmpty) {
  server_.serve("/private.bin",
                {.body = Body::text("x"), .basic_auth = BasicAuth{"ann", "secret"}});
  const auto keyring = std::make_shared<testing_store::StallingSecretStore>();
  CoreOptions options;
  // The test keeps its own pointer to the keyring it hands over, so it can stop and restart the
  // answers while the engine is using it.
  options.secrets = keyring;
  Core& core = start_core(std::move(options));
  // The login is saved while the keyring still answers. The stall that follows therefore affects
  // only the reading of the password, not its storing.
  save_local_login(core);

  keyring->stall();
  auto added = core.add_download(server_.url("/private.bin"), destination(), nil_uuid(),
                                 std::nullopt, std::nullopt, true);
  ASSERT_TRUE(added.ok());
  // Without a login the server refuses, and the refusal asks the user.
  ASSERT_TRUE(events_->wait_for_status(added->id, DownloadStatus::Failed)) << logs_.dump();
  // The refusal must also reach the user as a question for a login, tied to this download and to
  // the status code 401.
  EXPECT_TRUE(events_->wait_for([&](const CoreEvent& event) {
    const auto* asked = std::get_if<events::CredentialRequired>(&event);
    return asked != nullptr && asked->download_id == added->id && asked->status_code == 401;
  }));
  // Counts the warnings about the silent keyring. Each comparison yields true or false, which is
  // added as one or zero, and exactly one warning is allowed for the whole attempt.
  const auto warnings = [&] {
    std::size_t count = 0;
    for (const LogEntry& entry : logs_.entries()) {
      count += entry.level == spdlog::level::warn &&
               entry.text.find("keyring did not answer") != std::string::npos;
    }
    return count;
  };
  EXPECT_EQ(warnings(), 1u) << logs_.dump();
  const auto requests = server_.requests_to("/private.bin");
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) EXPECT_FALSE(request.header("Authorization").has_value());

  // Nothing was lost: once the keyring answers the login is whole again.
  keyring->answer_again();
  const auto found = core.find_credentials_for_url(server_.url("/private.bin"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->password, "secret");
}

TEST_F(CoreControlTest, UnknownIds) {
  Core& core = start_core();
  const Uuid unknown = new_uuid_v4();

  // A pause or a cancel of an unknown id succeeds and is announced, so a caller need not check
  // first. A resume needs the record to start from, so it fails, and the event list below shows
  // that it announces nothing.
  EXPECT_TRUE(core.pause_download(unknown).ok());
  EXPECT_TRUE(core.cancel_download(unknown).ok());
  const CoreStatus resumed = core.resume_download(unknown);

  ASSERT_FALSE(resumed.ok());
  EXPECT_EQ(core_error_message(resumed.error()),
            fmt::format("Download not found: {}", uuid_text(unknown)));
  EXPECT_THAT(events_->statuses(unknown),
              ElementsAre(DownloadStatus::Paused, DownloadStatus::Cancelled));
}

TEST_F(CoreControlTest, ASpeedLimitChangeReachesARunningTransfer) {
  const Body body = Body::generated(512 * kKiB, 25);
  server_.serve("/slow.bin", {.body = body});
  Core& core = start_core();
  auto added = core.add_download(server_.url("/slow.bin"), destination(), nil_uuid(), std::nullopt,
                                 std::nullopt, false);
  ASSERT_TRUE(added.ok());
  const Uuid id = added->id;
  // At 2048 bytes per second the 524288 bytes would take 256 seconds. The limit is set before the
  // start, so the transfer picks it up from the first byte and is sure to be running when the
  // limit is lifted.
  ASSERT_TRUE(core.update_active_speed_limit(id, 2048, 2048).ok());  // minutes for the body
  ASSERT_TRUE(core.resume_download(id).ok());
  ASSERT_EQ(core.download_manager->active_rate_limit(id), 2048u);

  // An absent limit means no limit. It has to reach three places: the running limiter, which then
  // reports its unlimited value, the stored row, which becomes empty, and the transfer itself,
  // which can now finish.
  ASSERT_TRUE(core.update_active_speed_limit(id, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(core.download_manager->active_rate_limit(id), RateLimiter::kUnlimitedRate);
  EXPECT_EQ(stored(id).speed_limit, std::nullopt);

  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();
  EXPECT_EQ(file_sha256_hex(destination() / "slow.bin"), body.sha256_hex());
}

TEST_F(CoreControlTest, NewSettingsAreKeptAndTheirProxyCarriesLaterRequests) {
  TestProxy proxy;
  proxy.route_all_to(server_.port());
  server_.serve("/later", named("later.bin"));
  Core& core = start_core();

  // Starts from a copy of the present settings and changes a few fields, so the comparisons below
  // also cover the fields that were left alone.
  Settings next = core.current_settings();
  next.default_segments = 7;
  next.temp_storage = TempStorageSettings{"destination", std::nullopt};
  next.proxy.mode = "manual";
  next.proxy.http_proxy = proxy.url();
  ASSERT_TRUE(core.apply_settings(next).ok());

  // The new settings must arrive in memory, in the database and in the download manager, and the
  // add that follows shows that the proxy is used without a restart.
  EXPECT_EQ(core.current_settings(), next);
  EXPECT_EQ(core.download_manager->pool()->load_settings().value(), next);
  EXPECT_EQ(core.download_manager->temp_storage(), next.temp_storage);
  auto added = core.add_download("http://files.example.test/later", destination(), nil_uuid(),
                                 std::nullopt, std::nullopt, false);
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(added->filename, "later.bin");
  EXPECT_GE(proxy.request_count(), 1u);
}

// ---- The streaming road -----------------------------------------------------------

using CoreMediaTest = CoreFixture;

TEST_F(CoreMediaTest, AStreamingAddressGoesToTheMediaStart) {
  Core& core = start_core();
  // The address is written in capitals and carries a query, and neither may hide that it is a
  // playlist. It is passed on before any record is made, so the failure leaves the store empty.
  auto added = core.add_download("http://127.0.0.1:1/live/INDEX.M3U8?token=1", destination(),
                                 nil_uuid(), std::nullopt, std::nullopt, true);
  ASSERT_FALSE(added.ok());
  // Nothing listens on port 1: the playlist cannot be read.
  EXPECT_EQ(added.error().kind, CoreErrorKind::NetworkError) << core_error_message(added.error());
  EXPECT_TRUE(logs_.contains("[add_download] Intercepted streaming URL → HLS pipeline"));
  EXPECT_TRUE(core.download_manager->pool()->get_all_downloads()->empty());
}

TEST_F(CoreMediaTest, ResumeOfAStreamingRecordSkipsARunningJobAndRoutesTheRest) {
  Download stream;
  {
    auto store = open_store();
    stream = seeded(*store, destination(), "show.ts", DownloadStatus::Paused, 1,
                    "https://cdn.example/show/master.m3u8");
  }
  Core& core = start_core();

  // No job is registered for the record yet, so the resume goes on to the media start. Names under
  // .example are reserved and do not resolve, which makes the failure there certain without a
  // server.
  const CoreStatus routed = core.resume_download(stream.id);
  ASSERT_FALSE(routed.ok());
  // The host does not resolve: the pipeline was reached and failed there.
  EXPECT_EQ(routed.error().kind, CoreErrorKind::NetworkError) << core_error_message(routed.error());
  EXPECT_TRUE(logs_.contains("[resume] Routing streaming download to HLS pipeline"));

  // A registered job is enough to make the stream count as running, even an empty one. The same
  // resume now succeeds without doing anything.
  core.media_jobs->insert(stream.id, MediaJob{});
  EXPECT_TRUE(core.resume_download(stream.id).ok());
  EXPECT_TRUE(logs_.contains(
      fmt::format("[resume] HLS {} already active, skipping", uuid_text(stream.id))));
  EXPECT_FALSE(core.download_manager->is_active(stream.id));
}

TEST_F(CoreMediaTest, PauseAndCancelStopARunningJobOrWriteAStoredStream) {
  struct Case {
    const char* name;
    CoreStatus (Core::*stop)(const Uuid&) const;
    DownloadStatus status;
    const char* job_line;
  };
  // One set of checks serves both requests: the table holds the member function to call, the
  // status it must store and the log line with a place for the id.
  const Case cases[] = {
      {"pause", &Core::pause_download, DownloadStatus::Paused,
       "Paused HLS download {} — aborted "
       "all segment tasks"},
      {"cancel", &Core::cancel_download, DownloadStatus::Cancelled,
       "Cancelled HLS download {} — aborted all segment tasks"},
  };
  Download running, idle;
  {
    auto store = open_store();
    running = seeded(*store, destination(), "a.ts", DownloadStatus::Downloading, 2,
                     "https://cdn.example/a.mpd");
    idle = seeded(*store, destination(), "b.ts", DownloadStatus::Queued, 1,
                  "https://cdn.example/b.m3u8");
  }
  Core& core = start_core();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both rounds use the same two downloads, so the lines of the first round are dropped before
    // the second looks for its own.
    logs_.clear();
    MediaJob job;
    // The flag and the token are taken before the job is handed over. They share their state with
    // the registered copy, so the test still sees both signals after the stop has removed the job.
    // Each round registers a new one for that reason.
    const auto flag = job.stop_flag;
    const std::stop_token aborted = job.abort.get_token();
    core.media_jobs->insert(running.id, job);

    ASSERT_TRUE(((core).*(c.stop))(running.id).ok());
    EXPECT_FALSE(core.media_jobs->contains(running.id));
    EXPECT_TRUE(flag->load());
    EXPECT_TRUE(aborted.stop_requested());
    // The format text comes from the table and is not known at compile time, so fmt needs it
    // marked as a runtime string.
    EXPECT_TRUE(logs_.contains(fmt::format(fmt::runtime(c.job_line), uuid_text(running.id))));
    EXPECT_EQ(stored(running.id).status, c.status);

    // No job is registered for this stream, so stopping it only writes the new status to its row
    // and announces it.
    ASSERT_TRUE(((core).*(c.stop))(idle.id).ok());
    EXPECT_EQ(stored(idle.id).status, c.status);
    // This road logs nothing and never reaches the download manager.
    EXPECT_FALSE(logs_.contains(fmt::format("HLS download {}", uuid_text(idle.id))));
    EXPECT_FALSE(logs_.contains(fmt::format("Signaled pause for download {}", uuid_text(idle.id))));
    EXPECT_FALSE(logs_.contains(fmt::format("Cancelled download {}", uuid_text(idle.id))));
  }
  // The row was stored as Downloading and was set to Paused at start-up, yet Paused appears only
  // once, from the pause itself. The repair of interrupted rows is therefore not announced as a
  // status change.
  EXPECT_THAT(events_->statuses(running.id),
              ElementsAre(DownloadStatus::Paused, DownloadStatus::Cancelled));
  EXPECT_THAT(events_->statuses(idle.id),
              ElementsAre(DownloadStatus::Paused, DownloadStatus::Cancelled));
}

}  // namespace
}  // namespace velmora::testkit
