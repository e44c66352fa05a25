// The dialog's word on a browser's hand-over: "taken" only once the record
// is stored, nothing stored once the browser took the download back.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "apps/desktop/commands/hand_over_commands.hpp"
#include "tests/apps/desktop/commands/command_fixture.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;

class HandOverCommands : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    start_core();
  }

  HandOverBook& book() { return *state_->hand_overs; }

  json add_args(const std::string& id) {
    return {{"url", "http://127.0.0.1:1/held.bin"},
            {"destination", destination().string()},
            {"queue_id", "00000000-0000-0000-0000-000000000000"},
            {"start_later", true},
            {"handover_id", id}};
  }

  const std::string id_ = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
};

TEST_F(HandOverCommands, StartSaysTakenOnceTheRecordIsStored) {
  book().open(id_, std::nullopt, std::nullopt);
  auto news = book().subscribe();
  const json record = ok("add_download", add_args(id_));
  // The record is in the store when the news goes out.
  auto told = news.try_recv();
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told.value().outcome, HandOverOutcome::taken);
  EXPECT_EQ(book().outcome(id_), HandOverOutcome::taken);
  const Uuid id = *parse_uuid(record.at("id").get<std::string>());
  EXPECT_EQ(stored(id).id, id);
}

TEST_F(HandOverCommands, NothingIsStoredForAHandOverTheBrowserTookBack) {
  book().open(id_, std::nullopt, std::nullopt);
  book().withdraw(id_);
  EXPECT_EQ(error("add_download", add_args(id_)),
            "The download went back to the browser, which stopped waiting for an answer");
  EXPECT_EQ(ok("get_downloads"), json::array());
}

TEST_F(HandOverCommands, AStoreThatFailsGivesTheDownloadBack) {
  book().open(id_, std::nullopt, std::nullopt);
  json args = add_args(id_);
  args["queue_id"] = "no queue";
  EXPECT_FALSE(error("add_download", args).empty());
  EXPECT_EQ(book().outcome(id_), HandOverOutcome::given_back);
}

TEST_F(HandOverCommands, CancelAndTheBrowsersChoiceAreSaid) {
  struct Case {
    const char* outcome;
    HandOverOutcome expected;
  };
  // Spelled as the browser API spells them.
  for (const Case& c : {Case{"cancelled", HandOverOutcome::cancelled},
                        Case{"given back", HandOverOutcome::given_back}}) {
    SCOPED_TRACE(c.outcome);
    const std::string id = std::string("id-") + c.outcome;
    book().open(id, std::nullopt, std::nullopt);
    EXPECT_EQ(ok("settle_hand_over", {{"id", id}, {"outcome", c.outcome}}), json(nullptr));
    EXPECT_EQ(book().outcome(id), c.expected);
  }
  for (const char* refused : {"taken", "taking", "waiting", "given_back"}) {
    EXPECT_EQ(error("settle_hand_over", {{"id", id_}, {"outcome", refused}}),
              std::string("Unknown hand-over outcome: ") + refused);
  }
}

// Storing may fail by an exception as well as by an error: the hand-over
// never stays "taking", or the browser would hold its copy until it gives up.
TEST_F(HandOverCommands, AnAddThatThrowsLeavesTheDownloadGivenBack) {
  const std::string ids[] = {"id-thrown", "id-returned", "id-stored"};
  for (const std::string& id : ids) book().open(id, std::nullopt, std::nullopt);
  const auto take = [&](const std::string& id) {
    auto taking =
        commands::begin_hand_over_take(*state_, {shell_, "add_download", {{"handover_id", id}}});
    EXPECT_TRUE(taking.ok());
    return std::move(taking).value();
  };
  EXPECT_THROW(
      {
        auto taking = take(ids[0]);
        EXPECT_EQ(book().outcome(ids[0]), HandOverOutcome::taking);
        throw std::runtime_error("the store went away");
      },
      std::runtime_error);
  { auto taking = take(ids[1]); }
  {
    auto taking = take(ids[2]);
    taking.end(true);
  }
  EXPECT_EQ(book().outcome(ids[0]), HandOverOutcome::given_back);
  EXPECT_EQ(book().outcome(ids[1]), HandOverOutcome::given_back);
  EXPECT_EQ(book().outcome(ids[2]), HandOverOutcome::taken);
}

TEST_F(HandOverCommands, StartIsRefusedWithTheTruthOnceSettled) {
  struct Case {
    const char* name;
    std::function<void(HandOverBook&, const std::string&)> before;
    const char* error;
  };
  const Case cases[] = {
      {"withdrawn", [](auto& b, auto& id) { b.withdraw(id); },
       "The download went back to the browser, which stopped waiting for an answer"},
      {"cancelled", [](auto& b, auto& id) { b.settle(id, HandOverOutcome::cancelled); },
       "This download was cancelled"},
      {"stored", [](auto& b, auto& id) { b.settle(id, HandOverOutcome::taken); },
       "This download is added already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("id-") + c.name;
    book().open(id, std::nullopt, std::nullopt);
    c.before(book(), id);
    EXPECT_EQ(error("add_download", add_args(id)), c.error);
  }
  EXPECT_EQ(ok("get_downloads"), json::array());
}

// The dialog asks whether the browser still holds what it offers: a browser
// that went away (it stopped asking) is said before Start is refused, and
// Start then stores nothing, as the dialog says.
TEST_F(HandOverCommands, TheDialogLearnsWhenItsBrowserStoppedAsking) {
  std::int64_t now = 1'000'000;
  state_->hand_overs = std::make_shared<HandOverBook>([&now] { return now; });
  book().open(id_, now + 10'000, now + 3'600'000);
  const auto asked = [&] { return ok("get_hand_over", {{"id", id_}}); };
  EXPECT_EQ(asked(), json::parse(R"({"outcome":"waiting","browser_holds":true})"));
  now += HandOverBook::unheard_limit_ms;
  EXPECT_EQ(asked()["browser_holds"], true);
  now += 1;
  EXPECT_EQ(asked(), json::parse(R"({"outcome":"waiting","browser_holds":false})"));
  // A browser that asks again holds it again.
  book().asked(id_);
  EXPECT_EQ(asked()["browser_holds"], true);
  now += HandOverBook::unheard_limit_ms + 1;
  EXPECT_EQ(error("add_download", add_args(id_)),
            "The download went back to the browser, which stopped waiting for an answer");
  EXPECT_EQ(asked(), json::parse(R"({"outcome":"given back","browser_holds":false})"));
  EXPECT_EQ(ok("get_hand_over", {{"id", "never-seen"}}),
            json::parse(R"({"outcome":null,"browser_holds":false})"));
  // One whose browser never said it holds the download is held until settled.
  book().open("id-unheld", std::nullopt, std::nullopt);
  now += 3'600'000;
  EXPECT_EQ(ok("get_hand_over", {{"id", "id-unheld"}})["browser_holds"], true);
}

// A browser that asks about an id the program does not know (never seen,
// or forgotten) takes its download back: Start stores nothing and says so.
TEST_F(HandOverCommands, StartOnAHandOverTheProgramDoesNotKnowStoresNothing) {
  EXPECT_EQ(error("add_download", add_args(id_)),
            "The program no longer knows this hand-over: the download went back to the browser");
  EXPECT_EQ(ok("get_downloads"), json::array());
  EXPECT_FALSE(book().outcome(id_).has_value());
}

}  // namespace
}  // namespace velmora::testkit
