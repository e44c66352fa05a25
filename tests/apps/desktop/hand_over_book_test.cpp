// The book of browser hand-overs: which ends a browser may read as "the
// program has it", and that a late or withdrawn hand-over is never stored.

#include <gtest/gtest.h>

#include "apps/desktop/state/hand_over_book.hpp"

namespace velmora {
namespace {

using Outcome = HandOverOutcome;
using Taking = HandOverBook::Taking;

class Book : public ::testing::Test {
 protected:
  std::int64_t now_ = 1'000'000;
  HandOverBook book_{[this] { return now_; }};
  const std::string id_ = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
};

TEST_F(Book, StartStoresOnlyWhatStillWaitsWithinItsHold) {
  struct Case {
    const char* name;
    std::function<void(HandOverBook&, const std::string&, std::int64_t&)> before;
    bool may_store;
  };
  const Case cases[] = {
      {"waiting", [](auto&, auto&, auto&) {}, true},
      {"withdrawn by the browser", [](auto& b, auto& id, auto&) { b.withdraw(id); }, false},
      {"cancelled", [](auto& b, auto& id, auto&) { b.settle(id, Outcome::cancelled); }, false},
      {"given to the browser", [](auto& b, auto& id, auto&) { b.settle(id, Outcome::given_back); },
       false},
      {"past its hold", [](auto&, auto&, auto& now) { now += 60'001; }, false},
      {"being stored already", [](auto& b, auto& id, auto&) { b.begin_taking(id); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOverBook book([this] { return now_; });
    ASSERT_EQ(book.open(id_, now_ + 10'000, now_ + 60'000), HandOverBook::Opening::opened);
    c.before(book, id_, now_);
    EXPECT_EQ(book.begin_taking(id_) == Taking::may_store, c.may_store);
    now_ = 1'000'000;
  }
}

TEST_F(Book, AHandOverServedAfterTheBrowserStoppedWaitingOpensNothingAndSaysSo) {
  auto news = book_.subscribe();
  EXPECT_EQ(book_.open(id_, now_, now_ + 60'000), HandOverBook::Opening::too_late);
  EXPECT_EQ(book_.outcome(id_), Outcome::given_back);
  EXPECT_EQ(book_.begin_taking(id_), Taking::settled);
  auto told = news.try_recv();
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told.value().outcome, Outcome::given_back);
}

// A browser that holds a download asks about it every second; one the
// program has not heard from for longer (it was stopped, and the browser
// gave up meanwhile) cannot be stored, and is given back so both agree.
TEST_F(Book, StartNeedsABrowserHeardFromLately) {
  struct Case {
    const char* name;
    std::int64_t asked_after;  // since the opening, -1: never asked
    std::int64_t start_after;  // since the opening
    bool may_store;
  };
  const Case cases[] = {
      {"at once", -1, 0, true},
      {"asked a moment ago", 30'000, 31'000, true},
      {"unheard for the whole limit", -1, HandOverBook::unheard_limit_ms, true},
      {"unheard for longer", -1, HandOverBook::unheard_limit_ms + 1, false},
      {"asked, then unheard for longer", 5'000, 5'001 + HandOverBook::unheard_limit_ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t opened = 1'000'000;
    now_ = opened;
    HandOverBook book([this] { return now_; });
    auto news = book.subscribe();
    ASSERT_EQ(book.open(id_, now_ + 10'000, now_ + 180'000), HandOverBook::Opening::opened);
    if (c.asked_after >= 0) {
      now_ = opened + c.asked_after;
      EXPECT_EQ(book.asked(id_), Outcome::waiting);
    }
    now_ = opened + c.start_after;
    EXPECT_EQ(book.begin_taking(id_) == Taking::may_store, c.may_store);
    EXPECT_EQ(book.outcome(id_), c.may_store ? Outcome::taking : Outcome::given_back);
    EXPECT_EQ(news.try_recv().has_value(), !c.may_store);
  }
  // A caller that never said it holds the download (no answer_by) is not
  // expected to ask.
  now_ = 1'000'000;
  HandOverBook book([this] { return now_; });
  book.open(id_, std::nullopt, std::nullopt);
  now_ += 10 * HandOverBook::unheard_limit_ms;
  EXPECT_EQ(book.begin_taking(id_), Taking::may_store);
}

TEST_F(Book, OnlyAFinalOutcomeSettles) {
  auto news = book_.subscribe();
  book_.open(id_, std::nullopt, std::nullopt);
  EXPECT_EQ(book_.settle(id_, Outcome::taking), Outcome::waiting);
  EXPECT_EQ(book_.settle(id_, Outcome::waiting), Outcome::waiting);
  EXPECT_EQ(book_.settle("never-seen", Outcome::taking), Outcome::waiting);
  EXPECT_FALSE(book_.outcome("never-seen").has_value());
  EXPECT_FALSE(news.try_recv().has_value());
  // Still waiting: Start may store it.
  EXPECT_EQ(book_.begin_taking(id_), Taking::may_store);
}

TEST_F(Book, AWithdrawalThatOvertakesItsHandOverKeepsTheDialogShut) {
  EXPECT_EQ(book_.withdraw(id_), Outcome::given_back);
  EXPECT_EQ(book_.open(id_, now_ + 10'000, now_ + 60'000), HandOverBook::Opening::known);
  EXPECT_EQ(book_.begin_taking(id_), Taking::settled);
}

TEST_F(Book, AFinalEndIsNeverChangedAndIsAnnouncedOnce) {
  auto news = book_.subscribe();
  book_.open(id_, std::nullopt, std::nullopt);
  ASSERT_EQ(book_.begin_taking(id_), Taking::may_store);
  // A browser that gives up while the record is being stored gets "taking"
  // and waits for the end rather than downloading a second copy.
  EXPECT_EQ(book_.withdraw(id_), Outcome::taking);
  EXPECT_EQ(book_.settle(id_, Outcome::taken), Outcome::taken);
  EXPECT_EQ(book_.settle(id_, Outcome::given_back), Outcome::taken);
  EXPECT_EQ(book_.withdraw(id_), Outcome::taken);
  auto first = news.try_recv();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first.value().id, id_);
  EXPECT_EQ(first.value().outcome, Outcome::taken);
  EXPECT_FALSE(news.try_recv().has_value());
}

TEST_F(Book, KeepsTheNewestAndForgetsSettledOnesFirst) {
  book_.open("waiting-one", std::nullopt, std::nullopt);
  for (std::size_t i = 0; i < HandOverBook::remembered + 10; ++i) {
    const std::string id = "settled-" + std::to_string(i);
    book_.settle(id, Outcome::taken);
  }
  EXPECT_EQ(book_.outcome("waiting-one"), Outcome::waiting);
  EXPECT_FALSE(book_.outcome("settled-0").has_value());
  EXPECT_EQ(book_.outcome("settled-" + std::to_string(HandOverBook::remembered + 9)),
            Outcome::taken);
}

// With every other entry waiting, nothing that waits is forgotten (its
// dialog may be open, or be opened later): a newcomer beyond that many
// opens nothing and is given back, and one settled among the waiting is
// remembered until as many settled ones have come after it. Start on an id
// the book has forgotten, or never saw, stores nothing.
TEST_F(Book, AtTheEdgeWaitingOnesAreKeptAndOnlySettledOnesForgotten) {
  const auto waiting = [](std::size_t i) { return "waiting-" + std::to_string(i); };
  for (std::size_t i = 0; i < HandOverBook::remembered; ++i) {
    ASSERT_EQ(book_.open(waiting(i), now_ + 10'000, now_ + 60'000), HandOverBook::Opening::opened);
  }
  auto news = book_.subscribe();
  EXPECT_EQ(book_.open("one-too-many", now_ + 10'000, now_ + 60'000),
            HandOverBook::Opening::crowded);
  EXPECT_EQ(book_.outcome("one-too-many"), Outcome::given_back);
  auto told = news.try_recv();
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told.value().id, "one-too-many");
  EXPECT_EQ(told.value().outcome, Outcome::given_back);
  EXPECT_EQ(book_.begin_taking("one-too-many"), Taking::settled);
  // The first, whose dialog is shown, is still there to be stored; once
  // settled while all others wait, it is not the one forgotten next.
  EXPECT_EQ(book_.outcome(waiting(0)), Outcome::waiting);
  ASSERT_EQ(book_.begin_taking(waiting(0)), Taking::may_store);
  EXPECT_EQ(book_.settle(waiting(0), Outcome::taken), Outcome::taken);
  EXPECT_EQ(book_.open("next", now_ + 10'000, now_ + 60'000), HandOverBook::Opening::opened);
  EXPECT_EQ(book_.outcome(waiting(0)), Outcome::taken);
  // As many settled ones later, the oldest settled are forgotten, and only
  // they: every waiting one stays.
  for (std::size_t i = 0; i < HandOverBook::remembered; ++i) {
    book_.settle("settled-" + std::to_string(i), Outcome::given_back);
  }
  EXPECT_FALSE(book_.outcome(waiting(0)).has_value());
  EXPECT_FALSE(book_.outcome("one-too-many").has_value());
  for (std::size_t i = 1; i < HandOverBook::remembered; ++i) {
    ASSERT_EQ(book_.outcome(waiting(i)), Outcome::waiting) << i;
  }
  EXPECT_EQ(book_.outcome("next"), Outcome::waiting);
  EXPECT_EQ(book_.begin_taking(waiting(0)), Taking::unknown);
  EXPECT_EQ(book_.begin_taking("never-seen"), Taking::unknown);
  EXPECT_FALSE(book_.outcome("never-seen").has_value());
}

TEST(HandOverOutcomeText, NamesEveryEnd) {
  EXPECT_EQ(hand_over_outcome_text(Outcome::waiting), "waiting");
  EXPECT_EQ(hand_over_outcome_text(Outcome::taking), "taking");
  EXPECT_EQ(hand_over_outcome_text(Outcome::taken), "taken");
  EXPECT_EQ(hand_over_outcome_text(Outcome::cancelled), "cancelled");
  EXPECT_EQ(hand_over_outcome_text(Outcome::given_back), "given back");
}

}  // namespace
}  // namespace velmora
