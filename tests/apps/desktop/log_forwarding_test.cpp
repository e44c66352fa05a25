/*
 * Tests the log sink that turns log records into events for the page, and the parsing of the
 * filter and colour settings. The fixture registers a fresh forwarder with the shared logging
 * state before each test and removes it afterwards. A fake shell port, handed over through
 * record_app_handle, collects what the page would get, so a message passes the filter, then the
 * forwarder, and ends in shell_->emitted(). The LogSetup tests use no sink: they call the parsing
 * functions with raw variable text, where null means unset.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "apps/desktop/host/log_forwarder.hpp"
#include "apps/desktop/host/log_setup.hpp"
#include "core/runtime/log.hpp"
#include "tests/apps/desktop/fake_shell_port.hpp"

namespace velmora {
namespace {

using testing::FakeShellPort;

class LogForwarding : public ::testing::Test {
 protected:
  void SetUp() override { log::add_sink(forwarder_, log::SinkScope::Filtered); }
  void TearDown() override {
    log::remove_sink(forwarder_);
    // The filter outlives the fixture, and one test raises it to trace. Without this reset a later
    // test that counts on debug being hidden would see extra events.
    log::set_filter("info");
  }
  std::shared_ptr<LogForwarder> forwarder_ = std::make_shared<LogForwarder>();
  std::shared_ptr<FakeShellPort> shell_ = std::make_shared<FakeShellPort>();
};

TEST_F(LogForwarding, NothingIsForwardedBeforeTheHandleIsRecorded) {
  log::logger("velmora_test::forward")->warn("before the hook");
  forwarder_->record_app_handle(shell_);
  log::logger("velmora_test::forward")->warn("after the hook");
  const auto emitted = shell_->emitted();
  // One event, not two: a message logged before the handle is known is dropped, not kept and
  // replayed.
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "backend-log");
  // Compared as parsed JSON, so key order and spacing do not count. File and line are null because
  // a plain warn() call carries no source location.
  EXPECT_EQ(emitted[0].payload,
            nlohmann::json::parse(R"({"fields":{},"file":null,"level":"warn","line":null,
              "message":"after the hook","module":"velmora_test::forward",
              "target":"velmora_test::forward"})"));
}

TEST_F(LogForwarding, LevelsFollowTheFilterAndTraceArrivesAsDebug) {
  forwarder_->record_app_handle(shell_);
  // A second handle is ignored: the cell is written once.
  auto other = std::make_shared<FakeShellPort>();
  forwarder_->record_app_handle(other);
  const auto logger = log::logger("velmora_test::levels");
  logger->debug("hidden at info");
  log::set_filter("trace");
  logger->trace("t");
  logger->debug("d");
  logger->info("i");
  logger->error("e");
  const auto emitted = shell_->emitted();
  // Five calls, four events: the first debug came while the filter was still info. The trace
  // message arrives under the level name "debug", hence the two equal entries at the front of the
  // expected list.
  ASSERT_EQ(emitted.size(), 4u);
  const char* expected[] = {"debug", "debug", "info", "error"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(emitted[i].payload["level"], expected[i]);
  EXPECT_TRUE(other->emitted().empty());
}

TEST_F(LogForwarding, AKnownCallSiteGivesFileAndLine) {
  forwarder_->record_app_handle(shell_);
  log::logger("velmora_test::site")
      ->log(spdlog::source_loc{"host/x.cpp", 42, "f"}, spdlog::level::info, "located");
  const auto entry = shell_->emitted().at(0).payload;
  EXPECT_EQ(entry["file"], "host/x.cpp");
  EXPECT_EQ(entry["line"], 42);
}

TEST_F(LogForwarding, AVeryLongLineReachesThePageCutAtAWholeCharacter) {
  forwarder_->record_app_handle(shell_);
  // 2047 bytes with the prefix, then a two-byte character across the cut.
  const std::string address =
      "https://example.com/" + std::string(2014, 'a') + "\u00e9" + std::string(60 * 1024, 'b');
  log::logger("velmora_test::long")->info("Probing URL: {}", address);
  log::logger("velmora_test::long")->info("short");
  const auto emitted = shell_->emitted();
  ASSERT_EQ(emitted.size(), 2u);
  const std::string cut = emitted[0].payload["message"];
  // 13 bytes of prefix, 20 of scheme and host and 2014 letters make 2047. The next character would
  // fill bytes 2048 and 2049, so it is dropped whole and the ellipsis takes its place.
  EXPECT_EQ(cut, "Probing URL: https://example.com/" + std::string(2014, 'a') + "\u2026");
  EXPECT_EQ(emitted[1].payload["message"], "short");
}

TEST(LogSetup, FilterDirectivesFromTheVariable) {
  struct Case {
    const char* raw;
    std::string expected;
  };
  // One bad directive discards the whole list and gives "info", whereas a list with no directives
  // in it counts as valid and gives "error".
  const Case cases[] = {
      {nullptr, "info"},
      {"debug", "debug"},
      {"velmora_core::engine=debug,warn", "velmora_core::engine=debug,warn"},
      {"velmora_core=debug,,warn", "velmora_core=debug,,warn"},  // empty pieces skipped
      {"velmora_core=loud,warn", "info"},                        // one bad directive
      {"=debug", "info"},
      {"a=b=c", "info"},
      {"velmora core=debug", "info"},
      {"velmora_core[span]=debug", "info"},
      {"\xff\xfe", "info"},  // not UTF-8
      {"", "error"},         // a valid, empty list
      {" , ", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw != nullptr ? c.raw : "(unset)");
    EXPECT_EQ(log_filter_directives(c.raw), c.expected);
  }
}

TEST(LogSetup, PrefixDirectivesCoverTheModulesBelowThem) {
  const auto filter = log::LogFilter::parse_strict("velmora_core::engine=debug,warn");
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->level_for("velmora_core::engine::manager"), spdlog::level::debug);
  // A prefix matches whole path segments: "engineer" starts with the letters of "engine" but is
  // another module, so the bare "warn" applies.
  EXPECT_EQ(filter->level_for("velmora_core::engineer"), spdlog::level::warn);
  EXPECT_EQ(filter->level_for("velmora_downloader_lib"), spdlog::level::warn);
}

TEST(LogSetup, ColourUnlessNoColorIsNonEmpty) {
  EXPECT_TRUE(console_colour(nullptr));
  EXPECT_TRUE(console_colour(""));
  EXPECT_FALSE(console_colour("1"));
  EXPECT_TRUE(console_colour("\xff"));  // not UTF-8: colour stays on
}

}  // namespace
}  // namespace velmora
