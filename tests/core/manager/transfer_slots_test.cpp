#include "core/manager/transfer_slots.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "types/uuid.hpp"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TransferSlotsTest : public ::testing::Test {
 protected:
  // A start that stores and announces its wait at once.
  bool take(const Uuid& id) {
    const bool took = slots_.take_announcing(id);
    if (!took) slots_.wait_announced(id);
    return took;
  }

  void SetUp() override {
    for (auto& id : ids_) id = new_uuid_v4();
    slots_.set_starter([this](const Uuid& id) { started_.push_back(id); });
  }

  TransferSlots slots_{2};
  Uuid ids_[6]{};
  std::vector<Uuid> started_;
};

TEST_F(TransferSlotsTest, StartsBeyondTheCapWaitAndGetTheirTurnInTheOrderAsked) {
  for (const Uuid& id : ids_) take(id);
  EXPECT_TRUE(slots_.holds(ids_[0]));
  EXPECT_TRUE(slots_.holds(ids_[1]));
  EXPECT_THAT(slots_.waiting(), ElementsAre(ids_[2], ids_[3], ids_[4], ids_[5]));

  // Asked again, a waiting start keeps its place; a holder keeps its slot.
  EXPECT_FALSE(take(ids_[3]));
  EXPECT_TRUE(take(ids_[0]));
  EXPECT_THAT(slots_.waiting(), ElementsAre(ids_[2], ids_[3], ids_[4], ids_[5]));

  // Paused or cancelled while waiting: out of the line.
  EXPECT_TRUE(slots_.withdraw(ids_[4]));
  EXPECT_FALSE(slots_.withdraw(ids_[4]));

  slots_.release(ids_[1]);
  EXPECT_THAT(started_, ElementsAre(ids_[2]));
  // The freed slot is held for the waiter, so a newcomer waits behind.
  EXPECT_FALSE(take(ids_[4]));
  EXPECT_TRUE(take(ids_[2]));

  slots_.release(ids_[0]);
  slots_.release(ids_[2]);
  EXPECT_THAT(started_, ElementsAre(ids_[2], ids_[3], ids_[5]));
  EXPECT_THAT(slots_.waiting(), ElementsAre(ids_[4]));
  EXPECT_EQ(slots_.held_count(), 2u);

  // Giving back a slot not held changes nothing.
  slots_.release(ids_[0]);
  EXPECT_THAT(started_, ElementsAre(ids_[2], ids_[3], ids_[5]));
}

// A start that announces its wait itself is handed its slot as ever, but
// started only once every start of it that waits has announced.
TEST_F(TransferSlotsTest, AStartHandedASlotBeforeItsWaitIsAnnouncedRunsOnlyAfter) {
  take(ids_[0]);
  take(ids_[1]);
  EXPECT_FALSE(slots_.take_announcing(ids_[2]));
  EXPECT_FALSE(slots_.take_announcing(ids_[2]));  // a second start of it
  EXPECT_FALSE(slots_.take_announcing(ids_[3]));
  EXPECT_FALSE(take(ids_[4]));

  slots_.release(ids_[0]);
  EXPECT_TRUE(slots_.holds(ids_[2]));
  EXPECT_THAT(started_, IsEmpty());
  slots_.wait_announced(ids_[2]);
  EXPECT_THAT(started_, IsEmpty());
  slots_.wait_announced(ids_[2]);
  EXPECT_THAT(started_, ElementsAre(ids_[2]));

  // Announced before its turn: started at its turn like any waiter.
  slots_.wait_announced(ids_[3]);
  slots_.release(ids_[1]);
  EXPECT_THAT(started_, ElementsAre(ids_[2], ids_[3]));

  // Given back while held back (paused, say): its start is off.
  EXPECT_FALSE(slots_.take_announcing(ids_[5]));
  slots_.release(ids_[2]);
  slots_.release(ids_[3]);
  EXPECT_THAT(started_, ElementsAre(ids_[2], ids_[3], ids_[4]));
  EXPECT_TRUE(slots_.holds(ids_[5]));
  slots_.release(ids_[5]);
  slots_.wait_announced(ids_[5]);
  EXPECT_THAT(started_, ElementsAre(ids_[2], ids_[3], ids_[4]));
  EXPECT_EQ(slots_.held_count(), 1u);
}

TEST_F(TransferSlotsTest, ChangingTheCapStopsNobodyAndHandsOutNewSlotsAtOnce) {
  for (const Uuid& id : ids_) take(id);

  slots_.set_cap(1);
  EXPECT_TRUE(slots_.holds(ids_[0]));
  EXPECT_TRUE(slots_.holds(ids_[1]));
  slots_.release(ids_[0]);
  EXPECT_THAT(started_, IsEmpty());  // still one over the new cap

  slots_.set_cap(3);
  EXPECT_THAT(started_, ElementsAre(ids_[2], ids_[3]));

  slots_.set_cap(0);  // no cap
  EXPECT_THAT(started_, ElementsAre(ids_[2], ids_[3], ids_[4], ids_[5]));
  EXPECT_THAT(slots_.waiting(), IsEmpty());
  EXPECT_TRUE(take(new_uuid_v4()));
}

}  // namespace
}  // namespace velmora
