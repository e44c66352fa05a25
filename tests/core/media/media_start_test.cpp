// The restart road of a streaming download when its stored record cannot be
// read.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "core/media/media_start.hpp"
#include "tests/core/media/media_test_fixture.hpp"

namespace velmora::testkit {
namespace {

class MediaStartTest : public MediaFixture {
 protected:
  int stored_rows() {
    auto connection = core().download_manager->pool()->acquire();
    EXPECT_TRUE(connection.ok());
    return connection.ok() ? connection->db().execAndGet("SELECT COUNT(*) FROM downloads").getInt()
                           : -1;
  }
};

// A load that fails says nothing about whether the record exists: taking it
// for absent would store a second record of the same stream.
TEST_F(MediaStartTest, ARecordThatCannotBeLoadedIsReportedNotDuplicated) {
  const std::string url = serve_synthetic_stream(2);
  auto queued = start(url, MediaProtocol::hls, "Broken", false);
  ASSERT_TRUE(queued.ok());
  {
    auto connection = core().download_manager->pool()->acquire();
    ASSERT_TRUE(connection.ok());
    connection->db().exec("UPDATE downloads SET created_at = 'not a time' WHERE id = '" +
                          uuid_text(queued->id) + "'");
  }
  ASSERT_EQ(stored_rows(), 1);
  events_->clear();

  MediaStartRequest request;
  request.master_url = url;
  request.existing_id = queued->id;
  const auto restarted = start_media_download(core().media_engine(), std::move(request));

  EXPECT_EQ(stored_rows(), 1);
  ASSERT_FALSE(restarted.ok());
  EXPECT_NE(core_error_message(restarted.error()).find("created_at"), std::string::npos)
      << core_error_message(restarted.error());
  EXPECT_FALSE(events_->index_of(
      [](const CoreEvent& event) { return std::holds_alternative<events::DownloadAdded>(event); }));
  EXPECT_FALSE(core().media_jobs->contains(queued->id));
  EXPECT_TRUE(server_.requests_to("/s/seg0.ts").empty());
}

// A folder that cannot take the file fails the start before the playlist
// is even asked for.
TEST_F(MediaStartTest, AnUnwritableFolderFailsTheStartBeforeAnyRequest) {
  const std::string url = serve_synthetic_stream(2);
  const std::filesystem::path blocker = root_ / "plain-file";
  std::ofstream(blocker) << "x";
  const std::filesystem::path folder = blocker / "sub";
  Settings settings = core().current_settings();
  settings.default_download_path = folder.string();
  ASSERT_TRUE(core().apply_settings(settings).ok());

  const auto started = start(url);

  ASSERT_FALSE(started.ok());
  EXPECT_EQ(core_error_message(started.error()), "IO error: Cannot write to the folder " +
                                                     folder.string() +
                                                     ": Not a directory (os error 20)");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(stored_rows(), 0);
}

}  // namespace
}  // namespace velmora::testkit
