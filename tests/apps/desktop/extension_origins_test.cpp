// The Firefox installs that wait for the user's answer: a waiting one that
// stopped asking goes, a newcomer to a full list takes the place of the one
// that asked least recently, every waiting one is listed with what tells it
// apart, and the user's answer is stored without holding up the network
// thread's check.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/state/extension_origins.hpp"
#include "tests/core/store/store_test_fixture.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

std::string origin_of(int n) {
  char uuid[40];
  std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", n);
  return std::string("moz-extension://") + uuid;
}

class WaitingOrigins : public ::testing::Test {
 protected:
  UtcTime now_ = *parse_rfc3339("2026-12-16T10:00:00Z");
  ExtensionOrigins origins_{nullptr, [this] { return now_; }};

  bool newly_waiting(int n) { return origins_.judge(origin_of(n), "Firefox 153").newly_waiting; }
  std::vector<std::string> waiting() {
    std::vector<std::string> listed;
    for (const auto& entry : origins_.list()) {
      if (entry.verdict == OriginVerdict::waiting) listed.push_back(entry.origin);
    }
    return listed;
  }
};

TEST_F(WaitingOrigins, AnInstallThatStoppedAskingStopsWaiting) {
  ASSERT_TRUE(newly_waiting(1));
  ASSERT_TRUE(newly_waiting(2));
  // The second goes on asking, the first does not.
  now_ += ExtensionOrigins::waiting_expiry - 1s;
  EXPECT_FALSE(newly_waiting(2));
  now_ += 1s;
  EXPECT_EQ(waiting(), std::vector<std::string>{origin_of(2)});
  EXPECT_EQ(origins_.decide(origin_of(1), true).error().text,
            "Unknown extension origin: " + origin_of(1));
  // Asking again makes it wait anew, and the user is asked again.
  EXPECT_TRUE(newly_waiting(1));
  EXPECT_EQ(waiting(), (std::vector<std::string>{origin_of(2), origin_of(1)}));
}

TEST_F(WaitingOrigins, ANewcomerToAFullListTakesThePlaceOfTheOneThatAskedLeastRecently) {
  for (int n = 1; n <= static_cast<int>(ExtensionOrigins::waiting_cap); ++n) {
    ASSERT_TRUE(newly_waiting(n));
    now_ += 1s;
  }
  // The first asks again: the second is now the one that asked least recently.
  EXPECT_FALSE(newly_waiting(1));
  now_ += 1s;

  EXPECT_TRUE(newly_waiting(100));
  std::vector<std::string> expected;
  for (int n = 1; n <= static_cast<int>(ExtensionOrigins::waiting_cap); ++n) {
    if (n != 2) expected.push_back(origin_of(n));
  }
  expected.push_back(origin_of(100));
  EXPECT_EQ(waiting(), expected);
  // The newcomer can be let in at once.
  ASSERT_TRUE(origins_.decide(origin_of(100), true).ok());
  EXPECT_EQ(origins_.judge(origin_of(100), "Firefox 153").verdict, OriginVerdict::allowed);
}

TEST_F(WaitingOrigins, EveryWaitingInstallIsListedWithWhenItFirstAskedAndCanBeDenied) {
  const UtcTime first = now_;
  ASSERT_TRUE(newly_waiting(1));
  now_ += 3min;
  ASSERT_TRUE(newly_waiting(2));
  EXPECT_FALSE(newly_waiting(1));  // asking again does not change when it first asked

  const auto listed = origins_.list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].origin, origin_of(1));
  EXPECT_EQ(listed[0].browser, "Firefox 153");
  EXPECT_EQ(listed[0].asked_at, first);
  EXPECT_EQ(listed[1].asked_at, first + 3min);

  now_ += 1min;
  ASSERT_TRUE(origins_.decide(origin_of(1), false).ok());
  EXPECT_EQ(origins_.judge(origin_of(1), "Firefox 153").verdict, OriginVerdict::denied);
  EXPECT_EQ(waiting(), std::vector<std::string>{origin_of(2)});
  const auto denied = origins_.list().back();
  EXPECT_EQ(denied.verdict, OriginVerdict::denied);
  EXPECT_EQ(denied.asked_at, first);
}

// The answer and the time the install first asked outlive the program, and
// storing an answer never holds up the check of another install.
TEST(StoredOrigins, TheStoreIsWrittenWithoutHoldingTheCheck) {
  testing_store::TempDir dir;
  auto opened = Persistence::open(dir.path(), nullptr);
  ASSERT_TRUE(opened.ok());
  const auto store = opened.value();
  const UtcTime asked = *parse_rfc3339("2026-12-16T10:00:00Z");
  // The answer reads the clock as it begins: from then on the check is asked.
  std::promise<void> answer_began;
  std::optional<std::thread::id> answering;
  auto origins = std::make_shared<ExtensionOrigins>(store, [&] {
    if (answering == std::this_thread::get_id()) answer_began.set_value();
    return asked;
  });
  ASSERT_TRUE(origins->judge(origin_of(1), "Firefox 153").newly_waiting);

  // Another writer holds the database: the answer waits for it.
  SQLite::Database writer(dir.path() / "downloads.db", SQLite::OPEN_READWRITE);
  writer.exec("BEGIN IMMEDIATE");
  std::promise<void> answer_may_begin;
  auto deciding = std::async(std::launch::async, [&] {
    answering = std::this_thread::get_id();
    answer_may_begin.set_value();
    return origins->decide(origin_of(1), true);
  });
  answer_may_begin.get_future().wait();
  answer_began.get_future().wait();
  auto judging =
      std::async(std::launch::async, [&] { return origins->judge(origin_of(2), "Firefox 153"); });
  // Bounded only so that a check that waits for the store fails here rather than hangs.
  ASSERT_EQ(judging.wait_for(3s), std::future_status::ready);
  EXPECT_TRUE(judging.get().newly_waiting);
  writer.exec("COMMIT");
  ASSERT_TRUE(deciding.get().ok());

  ExtensionOrigins reread(store);
  const auto kept = reread.list();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].origin, origin_of(1));
  EXPECT_EQ(kept[0].verdict, OriginVerdict::allowed);
  EXPECT_EQ(kept[0].asked_at, asked);
}

// An answer stored before the program kept when an install first asked
// reads its answer's time instead.
TEST(StoredOrigins, AnOlderAnswerReadsItsAnswersTimeAsTheFirstAsk) {
  testing_store::TempDir dir;
  auto opened = Persistence::open(dir.path(), nullptr);
  ASSERT_TRUE(opened.ok());
  {
    SQLite::Database db(dir.path() / "downloads.db", SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO extension_approvals (origin, browser, allowed, decided_at) VALUES "
        "('" +
        origin_of(7) + "', 'Firefox 140', 1, '2026-11-02T18:00:00+00:00')");
  }
  ExtensionOrigins origins(opened.value());
  const auto kept = origins.list();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].verdict, OriginVerdict::allowed);
  EXPECT_EQ(kept[0].asked_at, *parse_rfc3339("2026-11-02T18:00:00Z"));
}

}  // namespace
}  // namespace velmora
