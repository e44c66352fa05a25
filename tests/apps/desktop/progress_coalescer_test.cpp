/*
 * Tests the throttling of progress events on their way to the page. The first value of a download
 * or segment goes out at once; later ones are held, each replacing the one before, until the
 * period ends or another event of the same download pushes them out. The caller passes the time to
 * offer, due and drain, so these tests need no sleeping. The last test runs the real forwarder
 * over a broadcast channel, where the timing is not fixed and only order can be checked.
 */
#include "apps/desktop/host/progress_coalescer.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/host/core_event_forwarder.hpp"
#include "tests/apps/desktop/fake_shell_port.hpp"

namespace velmora {
namespace {

using std::chrono::milliseconds;
using Time = ProgressCoalescer::time_point;

// Downloads get 500 ms and segments 1000 ms; the times in the tests are picked around these two
// limits.
constexpr ProgressPeriods periods{milliseconds(500), milliseconds(1000)};

Uuid download(int n) {
  Uuid id{};
  // Only the last byte varies, so n must stay within 0 to 255 for the ids to differ.
  id.data[15] = static_cast<std::uint8_t>(n);
  return id;
}

Time at(int ms) {
  return Time{} + milliseconds(ms);
}

// The remaining fields are constant, so two events are equal exactly when download and byte count
// agree.
CoreEvent progress(int n, std::uint64_t downloaded) {
  return events::DownloadProgress{download(n), downloaded, 1000, 10, std::nullopt};
}
CoreEvent segment(int n, std::uint32_t index, std::uint64_t downloaded) {
  return events::SegmentProgress{download(n), index, downloaded};
}
CoreEvent status(int n, DownloadStatus value) {
  return events::DownloadStatusChanged{download(n), value, std::nullopt};
}

using Events = std::vector<CoreEvent>;

TEST(ProgressCoalescer, SendsTheFirstAtOnceAndOnlyTheNewestOfAPeriodWhenItEnds) {
  ProgressCoalescer coalescer(periods);
  EXPECT_EQ(coalescer.offer(progress(1, 10), at(0)), Events{progress(1, 10)});
  EXPECT_EQ(coalescer.offer(progress(1, 20), at(100)), Events{});
  EXPECT_EQ(coalescer.offer(progress(1, 30), at(300)), Events{});
  EXPECT_EQ(coalescer.next_due(), at(500));
  EXPECT_EQ(coalescer.due(at(499)), Events{});
  // The value 20 is gone: 30 replaced it at 300 ms. The period counts from the send at 0, not from
  // the latest offer.
  EXPECT_EQ(coalescer.due(at(500)), Events{progress(1, 30)});
  EXPECT_EQ(coalescer.next_due(), std::nullopt);
  // Quiet for a period: the next value goes at once again.
  EXPECT_EQ(coalescer.offer(progress(1, 40), at(1000)), Events{progress(1, 40)});
}

TEST(ProgressCoalescer, EachDownloadAndSegmentKeepsItsOwnPeriod) {
  ProgressCoalescer coalescer(periods);
  // Four independent streams: two downloads and two segments of the first. Each one's first value
  // passes at once, even at the same instant.
  const Events first{progress(1, 1), segment(1, 0, 1), segment(1, 1, 1), progress(2, 1)};
  for (const auto& event : first) EXPECT_EQ(coalescer.offer(event, at(0)), Events{event});
  for (const auto& event : {segment(1, 1, 2), progress(2, 2), segment(1, 0, 2), progress(1, 2)})
    EXPECT_EQ(coalescer.offer(event, at(300)), Events{});
  // Downloads fall due after 500 ms, segments after 1 s; each batch in arrival order.
  EXPECT_EQ(coalescer.due(at(500)), (Events{progress(2, 2), progress(1, 2)}));
  EXPECT_EQ(coalescer.due(at(999)), Events{});
  EXPECT_EQ(coalescer.due(at(1000)), (Events{segment(1, 1, 2), segment(1, 0, 2)}));
}

TEST(ProgressCoalescer, AnEventOfADownloadSendsItsHeldProgressFirstAndOthersStayHeld) {
  struct Case {
    const char* name;
    CoreEvent event;
  };
  Download record;
  record.id = download(1);
  const std::vector<Case> cases{
      {"status", status(1, DownloadStatus::Paused)},
      {"updated", events::DownloadUpdated{record}},
      {"removed", events::DownloadRemoved{download(1)}},
      {"credential",
       events::CredentialRequired{download(1), "example.org", "http://example.org/", 401}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressCoalescer coalescer(periods);
    for (const auto& event : {progress(1, 1), segment(1, 0, 1), progress(2, 1)})
      (void)coalescer.offer(event, at(0));
    for (const auto& event : {segment(1, 0, 2), progress(2, 2), progress(1, 2)})
      (void)coalescer.offer(event, at(100));
    // The held values of download 1 come out ahead of the event in the order they were offered,
    // though the segment was not due before 1000 ms. Were they sent later, the page would show
    // progress after a pause or removal.
    EXPECT_EQ(coalescer.offer(c.event, at(200)),
              (Events{segment(1, 0, 2), progress(1, 2), c.event}));
    // The other download's value still arrives, and nothing of download 1 after the event.
    EXPECT_EQ(coalescer.due(at(1000)), Events{progress(2, 2)});
    // After the event download 1's next progress shows at once.
    EXPECT_EQ(coalescer.offer(progress(1, 3), at(300)), Events{progress(1, 3)});
  }
}

TEST(ProgressCoalescer, EventsOfNoDownloadPassAndDrainGivesEveryHeldValue) {
  ProgressCoalescer coalescer(periods);
  (void)coalescer.offer(progress(1, 1), at(0));
  (void)coalescer.offer(segment(2, 3, 1), at(0));
  (void)coalescer.offer(segment(2, 3, 2), at(10));
  (void)coalescer.offer(progress(1, 2), at(20));
  const CoreEvent queue = events::QueueStarted{download(9)};
  EXPECT_EQ(coalescer.offer(queue, at(30)), Events{queue});
  // Drain does not wait for the periods: at 40 ms neither value is due, and both are returned in
  // the order they were offered.
  EXPECT_EQ(coalescer.drain(at(40)), (Events{segment(2, 3, 2), progress(1, 2)}));
  EXPECT_EQ(coalescer.next_due(), std::nullopt);
}

TEST(ProgressCoalescer, TheForwarderSendsHeldProgressBeforeTheStatusAndAtTheChannelsEnd) {
  testing::FakeShellPort shell;
  // Held in an optional so that the sender can be destroyed below. The capacity of 16 leaves room
  // for all six events, which are queued before anything reads them.
  std::optional<BroadcastSender<CoreEvent>> sender = make_broadcast<CoreEvent>(16);
  auto receiver = sender->subscribe();
  // However slowly they are read, the page sees each download's values in
  // order, the newest before the status, and the last held value at the end.
  for (const auto& event : {progress(1, 1), progress(1, 2), progress(1, 3),
                            status(1, DownloadStatus::Paused), progress(2, 1), progress(2, 2)})
    sender->send(event);
  // Closes the channel; the forwarder still reads what is queued, then drains the held values and
  // returns, which lets it run on this thread.
  sender.reset();
  forward_core_events(shell, std::move(receiver));

  std::vector<std::pair<std::string, nlohmann::json>> seen;
  for (const auto& emitted : shell.emitted())
    seen.emplace_back(emitted.event,
                      emitted.payload["payload"].value("downloaded", nlohmann::json()));
  // Whether the middle value 2 of download 1 is sent depends on the real clock, so the checks use
  // a lower bound and positions instead of an exact list.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), std::make_pair(std::string("download-progress"), nlohmann::json(1)));
  const auto status_at = std::find_if(seen.begin(), seen.end(),
                                      [](const auto& s) { return s.first == "download-status"; });
  ASSERT_NE(status_at, seen.end());
  // The entry before the status exists because the first entry is a progress event, as checked
  // above.
  EXPECT_EQ(*std::prev(status_at),
            std::make_pair(std::string("download-progress"), nlohmann::json(3)));
  EXPECT_EQ(seen.back(), std::make_pair(std::string("download-progress"), nlohmann::json(2)));
}

}  // namespace
}  // namespace velmora
