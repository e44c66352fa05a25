/*
 * Pins the contracts of two small pieces of the media code. A table of addresses fixes which
 * protocol is read from an address and that is_streaming_url agrees with it on each row. The
 * registry test follows one job through stop_job: its flag and abort token must both be set before
 * the callback runs, and the job must be gone afterwards even though the callback fails.
 */
#include "core/media/media_protocol.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/media/media_jobs.hpp"

namespace velmora {
namespace {

TEST(DetectMediaProtocol, ReadsThePathBeforeTheQueryInAnyCase) {
  struct Case {
    const char* address;
    std::optional<MediaProtocol> expected;
  };
  // The x.m3u8/y.mpd row carries both markers in its path and must come out as hls. A marker after
  // ? or # counts for nothing.
  const Case cases[] = {
      {"https://cdn.example/live/INDEX.M3U8?token=1", MediaProtocol::hls},
      {"https://cdn.example/a.m3u8/chunk", MediaProtocol::hls},
      {"https://cdn.example/manifest.mpd", MediaProtocol::dash},
      {"https://cdn.example/b.mpd/seg", MediaProtocol::dash},
      {"https://cdn.example/x.m3u8/y.mpd", MediaProtocol::hls},
      {"https://cdn.example/watch?list=a.m3u8", std::nullopt},
      {"https://cdn.example/a.m3u8#top", std::nullopt},
      {"https://cdn.example/file.mp4", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(detect_media_protocol(c.address), c.expected);
    EXPECT_EQ(is_streaming_url(c.address), c.expected.has_value());
  }
}

TEST(MediaJobRegistry, StoppingAJobTakesItOutAndStopsIt) {
  MediaJobRegistry jobs;
  const Uuid id = new_uuid_v4();
  MediaJob job;
  // Token and flag share their state with the copy the registry holds, so they still show the stop
  // once the job is gone.
  const std::stop_token aborted = job.abort.get_token();
  const auto flag = job.stop_flag;
  jobs.insert(id, job);
  ASSERT_TRUE(jobs.contains(id));

  bool stopped_first = false;
  const auto stopped = jobs.stop_job(id, [&](const MediaJob& taken) -> CoreStatus {
    stopped_first = taken.stop_flag->load() && aborted.stop_requested();
    return fail(CoreError::database("disk I/O error"));
  });
  ASSERT_TRUE(stopped.has_value());
  EXPECT_TRUE(stopped_first);
  EXPECT_EQ(stopped->error().kind, CoreErrorKind::DatabaseError);
  EXPECT_TRUE(flag->load());
  EXPECT_TRUE(aborted.stop_requested());
  EXPECT_FALSE(jobs.contains(id));
  // A second stop finds no job and yields an empty optional, not an error.
  EXPECT_FALSE(jobs.stop_job(id, [](const MediaJob&) -> CoreStatus { return Unit{}; }));
}

}  // namespace
}  // namespace velmora
