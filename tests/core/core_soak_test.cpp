// Many downloads in several queues, steered at random while they run: every
// file that completes must be byte-identical to its source, and every row
// must end in the state that the last request (or an earlier completion)
// explains.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "tests/core/core_test_fixture.hpp"
#include "tests/support/test_body.hpp"

namespace velmora::testkit {
namespace {

constexpr std::uint64_t kKiB = 1024;

enum class Wanted { run, paused, cancelled };

struct Tracked {
  Uuid id{};
  std::string filename;
  Body body;
  Wanted wanted = Wanted::run;
};

using CoreSoakTest = CoreFixture;

TEST_F(CoreSoakTest, RandomSteeringOfFiftyDownloadsInThreeQueuesEndsConsistent) {
  Core& core = start_core();
  std::vector<Uuid> queues{nil_uuid()};
  for (const char* name : {"Evening", "Night"}) {
    QueueOptions options;
    options.max_concurrent = 3;
    auto created = core.queue_manager->create_queue(name, options);
    ASSERT_TRUE(created.ok());
    queues.push_back(created->id);
  }

  std::mt19937 random(20240611);
  std::vector<Tracked> downloads;
  for (int i = 0; i < 50; ++i) {
    const std::string path = fmt::format("/soak/{}.bin", i);
    const Body body = Body::generated((64 + random() % 960) * kKiB, static_cast<std::uint64_t>(i));
    server_.serve(path, {.body = body, .bytes_per_second = 512 * kKiB});
    auto added = core.add_download(server_.url(path), destination(), queues[i % queues.size()],
                                   std::nullopt, std::nullopt, false);
    ASSERT_TRUE(added.ok());
    downloads.push_back(Tracked{added->id, added->filename, body, Wanted::run});
  }
  for (const Uuid& queue : queues) ASSERT_TRUE(core.start_queue(queue).ok());

  // Steering; the short waits on the event stream only pace the requests.
  const std::optional<std::uint64_t> limits[] = {std::nullopt, 128 * kKiB, 2048 * kKiB};
  for (int step = 0; step < 200; ++step) {
    Tracked& target = downloads[random() % downloads.size()];
    if (target.wanted == Wanted::cancelled) continue;
    switch (random() % 12) {
      case 0:
      case 1:
      case 2:
        ASSERT_TRUE(core.pause_download(target.id).ok());
        target.wanted = Wanted::paused;
        break;
      case 3:
      case 4:
      case 5:
        ASSERT_TRUE(core.resume_download(target.id).ok());
        target.wanted = Wanted::run;
        break;
      case 6: {
        const auto limit = limits[random() % std::size(limits)];
        ASSERT_TRUE(core.update_active_speed_limit(target.id, limit, limit).ok());
        break;
      }
      case 7:
        ASSERT_TRUE(core.cancel_download(target.id).ok());
        target.wanted = Wanted::cancelled;
        break;
      case 8:  // changed its mind: the task may already be stopping for the pause
        ASSERT_TRUE(core.pause_download(target.id).ok());
        ASSERT_TRUE(core.resume_download(target.id).ok());
        target.wanted = Wanted::run;
        break;
      case 9:  // a restart while the cancelled task winds down
        ASSERT_TRUE(core.cancel_download(target.id).ok());
        ASSERT_TRUE(core.resume_download(target.id).ok());
        target.wanted = Wanted::run;
        break;
      default:
        events_->wait_for([](const CoreEvent&) { return false; }, std::chrono::milliseconds(20));
        break;
    }
  }

  // Let everything that should run finish, at full speed.
  for (Tracked& download : downloads) {
    if (download.wanted == Wanted::cancelled) continue;
    ASSERT_TRUE(core.update_active_speed_limit(download.id, std::nullopt, std::nullopt).ok());
    if (download.wanted == Wanted::run) {
      ASSERT_TRUE(core.resume_download(download.id).ok());
    }
  }
  for (const Tracked& download : downloads) {
    if (download.wanted == Wanted::run) {
      ASSERT_TRUE(events_->wait_for_status(download.id, DownloadStatus::Completed,
                                           std::chrono::seconds(45)))
          << download.filename << "\n"
          << logs_.dump();
    }
    ASSERT_TRUE(wait_thread_end(download.id)) << download.filename;
  }

  for (const Tracked& download : downloads) {
    SCOPED_TRACE(download.filename);
    const DownloadStatus status = stored(download.id).status;
    switch (download.wanted) {
      case Wanted::run:
        EXPECT_EQ(status, DownloadStatus::Completed);
        break;
      case Wanted::paused:  // a pause that came after the completion changes nothing
        EXPECT_TRUE(status == DownloadStatus::Paused || status == DownloadStatus::Completed)
            << download_status_name(status);
        break;
      case Wanted::cancelled:
        EXPECT_TRUE(status == DownloadStatus::Cancelled || status == DownloadStatus::Completed)
            << download_status_name(status);
        break;
    }
    if (status == DownloadStatus::Completed) {
      EXPECT_EQ(file_sha256_hex(destination() / download.filename), download.body.sha256_hex());
    }
  }
  EXPECT_EQ(core.download_manager->active_count(), 0u);
}

}  // namespace
}  // namespace velmora::testkit
