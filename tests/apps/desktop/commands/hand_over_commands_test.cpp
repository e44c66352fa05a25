// The dialog's word on a browser's hand-over: "taken" only once the record
// is stored, nothing stored once the browser took the download back.

#include <gtest/gtest.h>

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
            "The browser downloads this file itself now: it stopped waiting");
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
  for (const Case& c : {Case{"cancelled", HandOverOutcome::cancelled},
                        Case{"given_back", HandOverOutcome::given_back}}) {
    SCOPED_TRACE(c.outcome);
    const std::string id = std::string("id-") + c.outcome;
    book().open(id, std::nullopt, std::nullopt);
    EXPECT_EQ(ok("settle_hand_over", {{"id", id}, {"outcome", c.outcome}}), json(nullptr));
    EXPECT_EQ(book().outcome(id), c.expected);
  }
  EXPECT_EQ(error("settle_hand_over", {{"id", id_}, {"outcome", "taken"}}),
            "Unknown hand-over outcome: taken");
}

}  // namespace
}  // namespace velmora::testkit
