/*
 * Tests the broadcast channel, where each receiver reads at its own pace from a buffer of fixed
 * capacity. Covered are lag notices, values sent with nobody subscribed, closing once the last
 * sender is gone, waking blocked receivers, threads sending and receiving at once, and the release
 * of values no longer needed. Senders are often held in an optional so that a test can destroy
 * them at a chosen point.
 */
#include "core/runtime/broadcast.hpp"

#include <latch>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(BroadcastTest, ReceiverThatFellBehindIsToldHowManyItMissedThenGetsTheNewest) {
  auto sender = make_broadcast<int>(1024);
  auto idle = sender.subscribe();
  auto keeping_up = sender.subscribe();

  for (int value = 0; value < 1030; ++value) {
    sender.send(value);
    auto received = keeping_up.try_recv();
    ASSERT_TRUE(received.has_value()) << "a reader that keeps up never lags";
    ASSERT_EQ(*received, value);
  }

  // 1030 values went through 1024 places, so the oldest six, 0 to 5, are gone. The loss is
  // reported once, and reading then resumes at 6.
  auto notice = idle.recv();
  ASSERT_TRUE(notice.is_lagged());
  EXPECT_EQ(notice.missed(), 6u);
  for (int expected = 6; expected < 1030; ++expected) {
    auto received = idle.recv();
    ASSERT_TRUE(received.has_value());
    ASSERT_EQ(*received, expected);
  }
  EXPECT_TRUE(idle.try_recv().is_empty());
}

TEST(BroadcastTest, ValueSentWithoutReceiversIsDroppedAndUnseenByLaterReceivers) {
  auto sender = make_broadcast<int>(8);
  // send returns how many receivers the value went to: none here, one after the subscription
  // below.
  EXPECT_EQ(sender.send(1), 0u);

  auto receiver = sender.subscribe();
  EXPECT_TRUE(receiver.try_recv().is_empty());
  EXPECT_EQ(sender.send(2), 1u);
  auto received = receiver.recv();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(*received, 2);
}

TEST(BroadcastTest, ClosesAfterBufferedValuesOnceTheLastSenderIsGone) {
  auto sender = std::make_optional(make_broadcast<int>(8));
  // Copying a sender adds another sender to the same channel, and the channel closes only when
  // both are gone.
  auto clone = std::make_optional(*sender);
  auto receiver = sender->subscribe();
  sender->send(1);
  sender.reset();
  EXPECT_TRUE(receiver.try_recv().has_value());
  EXPECT_TRUE(receiver.try_recv().is_empty()) << "a remaining clone keeps the channel open";

  clone->send(2);
  clone->send(3);
  clone.reset();
  for (int expected : {2, 3}) {
    auto received = receiver.recv();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(*received, expected);
  }
  // Closed is a lasting state: it shows once the buffered 2 and 3 are read, and later calls of
  // either kind report it again.
  EXPECT_TRUE(receiver.recv().is_closed());
  EXPECT_TRUE(receiver.try_recv().is_closed());
}

TEST(BroadcastTest, StopWakesABlockedReceive) {
  auto sender = make_broadcast<int>(8);
  auto receiver = sender.subscribe();
  std::stop_source stop;
  // The stop may come before or after the thread blocks. The token stays stopped, so both orders
  // must end the same way.
  std::thread waiter([&] { EXPECT_TRUE(receiver.recv(stop.get_token()).is_stopped()); });
  stop.request_stop();
  waiter.join();
}

TEST(BroadcastTest, LastSenderGoingAwayWakesABlockedReceive) {
  auto sender = std::make_optional(make_broadcast<int>(8));
  auto receiver = sender->subscribe();
  std::thread waiter([&] { EXPECT_TRUE(receiver.recv().is_closed()); });
  sender.reset();
  waiter.join();
}

// Every value sent is either received once or counted in a lag notice, and
// each sender's values arrive in the order that sender sent them. Within
// capacity nothing is lost.
TEST(BroadcastTest, ConcurrentSendersAndReceiversAccountForEveryValue) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 200;
  constexpr int kReceivers = 3;
  constexpr std::uint64_t kTotal = kSenders * kPerSender;

  // With 800 places for 800 values nobody can lag; with 16, receivers may fall behind and the lag
  // counts must make up the difference.
  for (std::size_t capacity : {std::size_t{kTotal}, std::size_t{16}}) {
    SCOPED_TRACE(capacity);
    auto sender = std::make_optional(make_broadcast<int>(capacity));
    std::vector<BroadcastReceiver<int>> receivers;
    // Subscribed before any sender thread exists, since a value sent before a subscription would
    // be neither received nor counted as missed.
    for (int i = 0; i < kReceivers; ++i) receivers.push_back(sender->subscribe());

    std::vector<std::vector<int>> seen(kReceivers);
    std::vector<std::uint64_t> missed(kReceivers, 0);
    std::vector<std::thread> threads;
    for (int r = 0; r < kReceivers; ++r) {
      // Each thread writes only its own slots of seen and missed, and the main thread reads them
      // after the joins, so no lock is needed.
      threads.emplace_back([&, r] {
        for (auto received = receivers[r].recv(); !received.is_closed();
             received = receivers[r].recv()) {
          if (received.is_lagged()) {
            missed[r] += received.missed();
          } else {
            seen[r].push_back(*received);
          }
        }
      });
    }
    std::latch go(kSenders);
    for (int s = 0; s < kSenders; ++s) {
      // Each thread owns a sender copy that goes away when the thread ends, so the channel closes
      // after the last value is sent.
      threads.emplace_back([&go, clone = *sender, s] {
        go.arrive_and_wait();
        for (int i = 0; i < kPerSender; ++i) clone.send(s * kPerSender + i);
      });
    }
    // The receiver loops end only on a closed channel, so keeping this sender would leave the
    // joins below waiting forever.
    sender.reset();
    for (auto& thread : threads) thread.join();

    for (int r = 0; r < kReceivers; ++r) {
      SCOPED_TRACE(r);
      if (capacity >= kTotal) {
        EXPECT_EQ(missed[r], 0u);
      }
      EXPECT_EQ(seen[r].size() + missed[r], kTotal);
      std::vector<int> last(kSenders, -1);
      for (int value : seen[r]) {
        // Undoes the numbering used when sending: 413 is value 13 of sender 2. Starting from -1
        // lets index 0 pass, and the strict comparison allows gaps from lag but no repeats or
        // reordering.
        const int from = value / kPerSender;
        ASSERT_GT(value % kPerSender, last[from]);
        last[from] = value % kPerSender;
      }
    }
  }
}

TEST(BroadcastTest, ChannelLetsGoOfValuesEveryReceiverHasReadOrAbandoned) {
  auto sender = make_broadcast<std::shared_ptr<int>>(4);
  auto payload = std::make_shared<int>(7);

  auto reader = sender.subscribe();
  auto abandoning = std::make_optional(sender.subscribe());
  sender.send(payload);
  ASSERT_TRUE(reader.recv().has_value());
  EXPECT_GT(payload.use_count(), 1) << "still unread by the second receiver";
  abandoning.reset();
  // Only one of the four places was used, so the value was released because nobody still needs it,
  // not because it was overwritten.
  EXPECT_EQ(payload.use_count(), 1);

  // The remaining receiver's bookkeeping is intact after the other left.
  sender.send(payload);
  auto received = reader.recv();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(**received, 7);
}

}  // namespace
}  // namespace velmora
