// What a streaming download's row is told while it runs, followed event by
// event through a pause and a resume, against a throttled server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/media/media_fetch.hpp"
#include "core/runtime/broadcast.hpp"
#include "tests/core/media/media_test_fixture.hpp"

namespace velmora::testkit {
namespace {

using Clock = std::chrono::steady_clock;

// Per answer.
constexpr std::uint64_t kServerRate = 100'000;
constexpr std::uint64_t kPictureSize = 240'000;
constexpr std::uint64_t kAudioSize = 6'000;
constexpr int kAudioSegments = 4;

struct Sample {
  double at = 0;  // seconds since the start
  events::DownloadProgress progress;
  // Answers the server may have been sending at once when it came.
  std::size_t answers = 0;
};

class MediaProgressTest : public NoFfmpegMediaFixture {
 protected:
  // A DASH stream whose picture is one file of its own and whose sound is
  // small segments, which finish long before the picture.
  std::string serve_stream() {
    server_.serve("/d/video.mp4",
                  {.body = Body::generated(kPictureSize, 7), .bytes_per_second = kServerRate});
    for (int i = 1; i <= kAudioSegments; ++i) {
      server_.serve("/d/a" + std::to_string(i) + ".m4s",
                    {.body = Body::generated(kAudioSize, 20 + i), .bytes_per_second = kServerRate});
    }
    server_.serve("/d/stream.mpd", {.body = Body::text(R"(<MPD mediaPresentationDuration="PT4S">
  <AdaptationSet contentType="video">
    <Representation id="v" mimeType="video/mp4" height="240" bandwidth="800000">
      <BaseURL>video.mp4</BaseURL></Representation></AdaptationSet>
  <AdaptationSet contentType="audio">
    <SegmentTemplate media="a$Number$.m4s" duration="1" startNumber="1"/>
    <Representation id="a" mimeType="audio/mp4" bandwidth="64000"/></AdaptationSet>
</MPD>)")});
    return server_.url("/d/stream.mpd");
  }

  // Notes the progress figures of `id` among the events not noted yet;
  // true when `done` holds for one of them.
  bool note(const Uuid& id, std::size_t answers, const std::function<bool(const CoreEvent&)>& done,
            std::vector<Sample>& samples) {
    const std::vector<CoreEvent>& all = events_->all();
    const double at = std::chrono::duration<double>(Clock::now() - started_).count();
    bool reached = false;
    for (; noted_ < all.size(); ++noted_) {
      const CoreEvent& event = all[noted_];
      if (const auto* progress = std::get_if<events::DownloadProgress>(&event);
          progress != nullptr && progress->id == id) {
        samples.push_back({at, *progress, answers});
      }
      reached = reached || done(event);
    }
    return reached;
  }

  // Notes figures until `done` holds for an event.
  void follow(const Uuid& id, std::size_t answers,
              const std::function<bool(const CoreEvent&)>& done, std::vector<Sample>& samples) {
    const auto deadline = Clock::now() + kEventLimit;
    while (!note(id, answers, done, samples)) {
      ASSERT_LT(Clock::now(), deadline) << logs_.dump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static std::function<bool(const CoreEvent&)> status_is(const Uuid& id, DownloadStatus status) {
    return [id, status](const CoreEvent& event) {
      const auto* changed = std::get_if<events::DownloadStatusChanged>(&event);
      return changed != nullptr && changed->id == id && changed->status == status;
    };
  }

  Clock::time_point started_ = Clock::now();
  std::size_t noted_ = 0;
};

// The sound's segments end first: the total must not shrink to what has
// arrived, nor the row read full while most of the picture is still to
// come. After a resume the bytes already on disk are no speed, and neither
// figure goes back.
TEST_F(MediaProgressTest, AStreamNeverShowsDoneOrAFasterSpeedThanItHasAndNeverGoesBack) {
  const std::string url = serve_stream();
  started_ = Clock::now();
  auto started = start(url, MediaProtocol::dash);
  ASSERT_TRUE(started.ok()) << core_error_message(started.error());
  const Uuid id = started->id;

  std::vector<Sample> samples;
  // The picture and every audio segment may be answered at once at first.
  const std::uint64_t halfway = kAudioSegments * kAudioSize + kPictureSize / 2;
  follow(
      id, 1 + kAudioSegments,
      [&](const CoreEvent& event) {
        const auto* progress = std::get_if<events::DownloadProgress>(&event);
        return progress != nullptr && progress->id == id && progress->downloaded >= halfway;
      },
      samples);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(core().pause_download(id).ok());
  ASSERT_TRUE(logs_.wait_for("download stopped by user")) << logs_.dump();
  note(
      id, 1 + kAudioSegments, [](const CoreEvent&) { return false; }, samples);
  const std::size_t before_resume = samples.size();
  ASSERT_TRUE(core().resume_download(id).ok());
  // The sound is on disk: only the picture is asked for.
  follow(id, 1, status_is(id, DownloadStatus::Completed), samples);
  if (HasFatalFailure()) return;

  // The figures a second apart, for whoever reads the test's output.
  double next = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Sample& sample = samples[i];
    if (sample.at < next && i + 1 != before_resume && i + 1 != samples.size()) continue;
    next = static_cast<double>(static_cast<int>(sample.at) + 1);
    std::printf("%5.2f s  %7llu / %7llu B  %7llu B/s%s\n", sample.at,
                static_cast<unsigned long long>(sample.progress.downloaded),
                static_cast<unsigned long long>(sample.progress.total.value_or(0)),
                static_cast<unsigned long long>(sample.progress.speed),
                i >= before_resume ? "  resumed" : "");
  }

  ASSERT_GE(samples.size(), 3u);
  // The last figure is the placed file's, sent as the stream ends.
  const Sample last = samples.back();
  samples.pop_back();
  EXPECT_EQ(last.progress.downloaded, kPictureSize);
  EXPECT_EQ(last.progress.total, kPictureSize);
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  for (const Sample& sample : samples) {
    const events::DownloadProgress& p = sample.progress;
    SCOPED_TRACE(testing::Message() << sample.at << " s: " << p.downloaded << " / "
                                    << p.total.value_or(0) << " B, " << p.speed << " B/s");
    EXPECT_GE(p.downloaded, done) << "done went back";
    // A slice of the throttle's pace in a burst at most.
    EXPECT_LE(p.speed, sample.answers * kServerRate * 5 / 4) << "faster than the server sends";
    done = p.downloaded;
    if (!p.total) {
      EXPECT_EQ(total, 0u) << "a total shown is not taken back";
      continue;
    }
    EXPECT_LT(p.downloaded, *p.total) << "done before the stream has ended";
    EXPECT_LE(p.downloaded * 100, *p.total * 99) << "a full bar before the stream has ended";
    EXPECT_GE(*p.total, total) << "the total went back";
    total = *p.total;
  }
  EXPECT_GE(total, kPictureSize + kAudioSegments * kAudioSize);
  EXPECT_EQ(read_file(destination() / stored(id).filename),
            Body::generated(kPictureSize, 7).bytes());
}

// The reporter and every segment that ends send the row's figures from
// threads of their own: the row must get them in the order they were made.
TEST(MediaProgressOrder, FiguresFromManyThreadsReachTheRowInTheOrderTheyWereMade) {
  constexpr int kThreads = 8;
  constexpr int kSends = 4000;
  auto client = HttpClient::create(HttpClientConfig{});
  ASSERT_TRUE(client.ok());
  SegmentRunState run{.download_id = new_uuid_v4(),
                      .segment_count = 2,
                      .client = *client,
                      .headers = {},
                      .events = make_broadcast<CoreEvent>(kThreads * kSends + 1)};
  run.progress.plan(2, 0, Clock::now(), std::nullopt);
  run.progress.set_length(0, 1'000'000);
  run.progress.set_length(1, 1'000'000);
  BroadcastReceiver<CoreEvent> row = run.events.subscribe();

  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&run] {
      std::optional<events::DownloadProgress> last;
      for (int i = 0; i < kSends; ++i) {
        run.shown.fetch_add(1);
        (void)media_send_progress(run, last);
      }
    });
  }
  threads.clear();

  std::uint64_t done = 0;
  std::size_t seen = 0;
  for (auto event = row.try_recv(); event; event = row.try_recv()) {
    const auto& progress = std::get<events::DownloadProgress>(*event);
    ASSERT_GE(progress.downloaded, done) << "after " << seen << " figures";
    done = progress.downloaded;
    ++seen;
  }
  EXPECT_EQ(done, std::uint64_t{kThreads} * kSends);
}

}  // namespace
}  // namespace velmora::testkit
