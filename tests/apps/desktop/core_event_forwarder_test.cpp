/*
 * Runs forward_core_events on the test's own thread against a FakeShellPort and reads back what
 * was emitted and logged. Each run fills a small broadcast channel first, then destroys the
 * sender, so the forwarder finds the buffered events followed by a closed channel and returns. The
 * cases cover plain order, a receiver that fell behind, and a shell that refuses emits.
 */
#include "apps/desktop/host/core_event_forwarder.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "tests/apps/desktop/fake_shell_port.hpp"
#include "tests/support/log_capture.hpp"

namespace velmora {
namespace {

using testing::FakeShellPort;

events::QueueStarted started(int n) {
  Uuid id{};
  // Only the last byte varies, so ids are distinct for n from 0 to 255.
  id.data[15] = static_cast<std::uint8_t>(n);
  return events::QueueStarted{id};
}

TEST(CoreEventForwarder, ForwardsInOrderAndEndsWhenTheChannelCloses) {
  testkit::LogCapture logs;
  FakeShellPort shell;
  // Held in an optional so that reset() can destroy the only sender, which closes the channel.
  std::optional<BroadcastSender<CoreEvent>> sender = make_broadcast<CoreEvent>(8);
  auto receiver = sender->subscribe();
  for (int i = 0; i < 3; ++i) sender->send(started(i));
  sender.reset();
  forward_core_events(shell, std::move(receiver));

  const auto emitted = shell.emitted();
  // Fatal on a mismatch, because the loop below indexes three elements.
  ASSERT_EQ(emitted.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(emitted[i].event, "queue-started");
    EXPECT_EQ(emitted[i].payload["payload"]["id"], uuid_text(started(i).id));
  }
  const auto info = logs.find("Event channel closed, stopping forwarding");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->target, "velmora_downloader_lib::state");
}

TEST(CoreEventForwarder, LagAndFailedEmitsAreWarnedAndForwardingGoesOn) {
  testkit::LogCapture logs;
  FakeShellPort shell;
  std::optional<BroadcastSender<CoreEvent>> sender = make_broadcast<CoreEvent>(4);
  auto receiver = sender->subscribe();
  for (int i = 0; i < 10; ++i) sender->send(started(i));  // 6 are lost
  sender.reset();
  forward_core_events(shell, std::move(receiver));
  EXPECT_TRUE(logs.contains("Event receiver lagged by 6 messages"));
  // The page hears of the lag first, so that it reads the engine's list.
  ASSERT_EQ(shell.emitted().size(), 5u);
  // Ten events into a channel of 4 leave numbers 6 to 9, so the page gets one lag notice and four
  // events, five emits in all, and the first surviving event is number 6.
  EXPECT_EQ(shell.emitted().front().event, "events-lagged");
  EXPECT_EQ(shell.emitted().front().payload["missed"], 6);
  EXPECT_EQ(shell.emitted()[1].payload["payload"]["id"], uuid_text(started(6).id));

  FakeShellPort refusing;
  refusing.fail_emits("window gone");
  sender = make_broadcast<CoreEvent>(4);
  receiver = sender->subscribe();
  sender->send(started(1));
  sender->send(events::Error{"boom", std::nullopt});
  sender.reset();
  forward_core_events(refusing, std::move(receiver));
  // The second warning proves that the first refused emit did not end the loop.
  EXPECT_TRUE(logs.contains_in_order({"Failed to emit event queue-started: window gone",
                                      "Failed to emit event core-error: window gone"}));
  EXPECT_EQ(logs.find("Failed to emit event")->level, spdlog::level::warn);
}

}  // namespace
}  // namespace velmora
