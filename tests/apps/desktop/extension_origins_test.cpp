// The Firefox installs that wait for the user's answer: a waiting one that
// stopped asking goes, a newcomer to a full list takes the place of the one
// that asked least recently, which stays out for a while, a crowd asking
// again and again leaves the list in one order and the user asked once per
// install, every waiting one is listed with what tells it apart, and the
// user's answer is stored without holding up the network thread's check.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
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

  // Whether the user is asked (the window forward, a notice) as it asks.
  bool asks_user(int n) { return origins_.judge(origin_of(n), "Firefox 153").ask_user; }
  std::vector<std::string> waiting() {
    std::vector<std::string> listed;
    for (const auto& entry : origins_.list()) {
      if (entry.verdict == OriginVerdict::waiting) listed.push_back(entry.origin);
    }
    return listed;
  }
};

TEST_F(WaitingOrigins, AnInstallThatStoppedAskingStopsWaiting) {
  ASSERT_TRUE(asks_user(1));
  ASSERT_TRUE(asks_user(2));
  // The second goes on asking, the first does not.
  now_ += ExtensionOrigins::waiting_expiry - 1s;
  EXPECT_FALSE(asks_user(2));
  now_ += 1s;
  EXPECT_EQ(waiting(), std::vector<std::string>{origin_of(2)});
  EXPECT_EQ(origins_.decide(origin_of(1), true).error().text,
            "Unknown extension origin: " + origin_of(1));
  // Asking again makes it wait anew, and the user is asked again.
  EXPECT_TRUE(asks_user(1));
  EXPECT_EQ(waiting(), (std::vector<std::string>{origin_of(2), origin_of(1)}));
}

TEST_F(WaitingOrigins, ANewcomerToAFullListTakesThePlaceOfTheOneThatAskedLeastRecently) {
  for (int n = 1; n <= static_cast<int>(ExtensionOrigins::waiting_cap); ++n) {
    ASSERT_TRUE(asks_user(n));
    now_ += 1s;
  }
  // The first asks again: the second is now the one that asked least recently.
  EXPECT_FALSE(asks_user(1));
  now_ += 1s;

  EXPECT_TRUE(asks_user(100));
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

// The one that gave its place asks on: it is neither listed nor answerable
// (an Allow on the row the page showed a moment ago lands nowhere), nor is
// the user asked again, until it has stayed out a while; then it returns to
// its place in the list, with the time it first asked.
TEST_F(WaitingOrigins, AnInstallThatGaveItsPlaceStaysOutAWhileThenReturnsToItsPlace) {
  const UtcTime first = now_;
  for (int n = 1; n <= static_cast<int>(ExtensionOrigins::waiting_cap); ++n) {
    ASSERT_TRUE(asks_user(n));
    now_ += 1s;
  }
  const auto everyone_but_1_asks = [&] {
    for (int n = 2; n <= static_cast<int>(ExtensionOrigins::waiting_cap); ++n) asks_user(n);
    asks_user(100);
  };
  ASSERT_TRUE(asks_user(100));
  const UtcTime set_aside = now_;
  for (; now_ < set_aside + ExtensionOrigins::set_aside_for; now_ += 3s) {
    everyone_but_1_asks();
    EXPECT_FALSE(asks_user(1));
    const auto listed = waiting();
    ASSERT_EQ(std::find(listed.begin(), listed.end(), origin_of(1)), listed.end());
    EXPECT_EQ(origins_.decide(origin_of(1), true).error().text,
              "Unknown extension origin: " + origin_of(1));
  }
  now_ = set_aside + ExtensionOrigins::set_aside_for;
  asks_user(2);  // the others asked 3 s ago, and 3 now gives way
  EXPECT_FALSE(asks_user(1));
  std::vector<std::string> expected{origin_of(1), origin_of(2)};
  for (int n = 4; n <= static_cast<int>(ExtensionOrigins::waiting_cap); ++n) {
    expected.push_back(origin_of(n));
  }
  expected.push_back(origin_of(100));
  EXPECT_EQ(waiting(), expected);
  EXPECT_EQ(origins_.list().front().asked_at, first);
  ASSERT_TRUE(origins_.decide(origin_of(1), true).ok());
}

// Nine installs ask every 3 to 5 s beside ours, for eight places, for half
// an hour: each keeps the time it first asked, the list stays in that
// order, one that leaves stays out a while, and the user is asked about
// each at most once in a while.
TEST_F(WaitingOrigins, TenInstallsAskingAgainAndAgainKeepOneOrderAndAskTheUserOnce) {
  const UtcTime start = now_;
  std::map<std::string, UtcTime> first_asked;
  std::map<std::string, UtcTime> left_at;
  std::map<std::string, UtcTime> user_asked_at;
  std::vector<std::string> before;
  // The first time each fault shows, by kind.
  std::map<std::string, std::string> faults;
  const auto fault = [&](const char* kind, const std::string& origin) {
    faults.emplace(kind, fmt::format("{} at {} s", origin, (now_ - start) / 1s));
  };
  for (; now_ < start + 30min; now_ += 1s) {
    const auto second = (now_ - start) / 1s;
    for (int n = 0; n < 10; ++n) {
      const std::string origin = origin_of(n);
      if ((second + n) % (3 + n % 3) != 0) continue;
      if (!origins_.judge(origin, "Firefox 153").ask_user) continue;
      if (user_asked_at.contains(origin) &&
          now_ - user_asked_at[origin] < ExtensionOrigins::ask_user_every) {
        fault("the user asked again", origin);
      }
      user_asked_at[origin] = now_;
    }
    std::vector<std::string> listed;
    UtcTime previous{};
    for (const auto& entry : origins_.list()) {
      const auto [kept, fresh] = first_asked.emplace(entry.origin, entry.asked_at);
      if (entry.asked_at != kept->second) fault("a new first-asked time", entry.origin);
      if (entry.asked_at < previous) fault("out of order", entry.origin);
      previous = entry.asked_at;
      const bool returned =
          !fresh && std::find(before.begin(), before.end(), entry.origin) == before.end();
      if (returned && now_ - left_at[entry.origin] < ExtensionOrigins::set_aside_for) {
        fault("back too soon", entry.origin);
      }
      listed.push_back(entry.origin);
    }
    for (const auto& origin : before) {
      if (std::find(listed.begin(), listed.end(), origin) == listed.end()) left_at[origin] = now_;
    }
    before = std::move(listed);
  }
  EXPECT_EQ(faults, (std::map<std::string, std::string>{}));
  EXPECT_EQ(first_asked.size(), 10u);
  EXPECT_EQ(first_asked[origin_of(0)], start);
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
  ASSERT_TRUE(origins->judge(origin_of(1), "Firefox 153").ask_user);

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
  EXPECT_TRUE(judging.get().ask_user);
  writer.exec("COMMIT");
  ASSERT_TRUE(deciding.get().ok());

  ExtensionOrigins reread(store);
  const auto kept = reread.list();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].origin, origin_of(1));
  EXPECT_EQ(kept[0].verdict, OriginVerdict::allowed);
  EXPECT_EQ(kept[0].asked_at, asked);
}

// Settings → Extensions lists the installs by when they first asked,
// answered or still waiting, and so after a restart: an answer keeps its
// install's place, whatever its origin's text.
TEST(StoredOrigins, InstallsAreListedByWhenTheyFirstAskedAnsweredOrNot) {
  testing_store::TempDir dir;
  auto opened = Persistence::open(dir.path(), nullptr);
  ASSERT_TRUE(opened.ok());
  UtcTime now = *parse_rfc3339("2026-12-16T10:00:00Z");
  ExtensionOrigins origins(opened.value(), [&] { return now; });
  for (const int n : {3, 4, 1, 2}) {
    ASSERT_TRUE(origins.judge(origin_of(n), "Firefox 153").ask_user);
    now += 1min;
  }
  ASSERT_TRUE(origins.decide(origin_of(1), true).ok());
  ASSERT_TRUE(origins.decide(origin_of(2), false).ok());
  ASSERT_TRUE(origins.decide(origin_of(3), true).ok());
  const auto listed = [](ExtensionOrigins& from) {
    std::vector<std::string> rows;
    for (const auto& entry : from.list()) {
      rows.push_back(entry.origin + " " + origin_verdict_text(entry.verdict));
    }
    return rows;
  };
  EXPECT_EQ(listed(origins),
            (std::vector<std::string>{origin_of(3) + " allowed", origin_of(4) + " waiting",
                                      origin_of(1) + " allowed", origin_of(2) + " denied"}));
  ExtensionOrigins reread(opened.value(), [&] { return now; });
  EXPECT_EQ(listed(reread),
            (std::vector<std::string>{origin_of(3) + " allowed", origin_of(1) + " allowed",
                                      origin_of(2) + " denied"}));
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
