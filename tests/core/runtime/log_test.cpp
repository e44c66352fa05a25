/*
 * Checks the path of a log line from the filter text to the sinks. The first test parses
 * directives and asks for a target's level; the others go through the global registry of loggers,
 * the global filter and the sinks. A LogCapture takes in every level while it lives, whereas a
 * sink added with add_sink still gets just what the filter lets through.
 */
#include "core/runtime/log.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "tests/support/log_capture.hpp"

namespace velmora::log {
namespace {

using spdlog::level::level_enum;

TEST(LogFilterTest, PicksTheMostSpecificRuleForATarget) {
  struct Case {
    std::string_view directives;
    std::string_view target;
    level_enum expected;
  };
  // The longest matching target wins, whatever the order of the directives, and it matches whole
  // segments: "engine" covers "engine::manager" but not "engineer". A bare level is the default
  // for other targets; with target rules alone, the rest are off. A target without a level means
  // trace. Spaces and letter case don't count, a directive with an unknown level is dropped, and
  // the later of two defaults holds. If nothing usable is left, the level is info.
  const Case cases[] = {
      {"", "velmora_core", level_enum::info},
      {"debug", "velmora_core::engine::manager", level_enum::debug},
      {"velmora_core::engine=debug,info", "velmora_core::engine::manager", level_enum::debug},
      {"velmora_core::engine=debug,info", "velmora_core::engine", level_enum::debug},
      {"velmora_core::engine=debug,info", "velmora_core::engineer", level_enum::info},
      {"velmora_core::engine=debug,info", "velmora_core", level_enum::info},
      {"velmora_core=warn,velmora_core::queue=trace", "velmora_core::queue", level_enum::trace},
      {"velmora_core=warn,velmora_core::queue=trace", "velmora_core::scheduler", level_enum::warn},
      {"velmora_core::queue=debug", "velmora_core::scheduler", level_enum::off},
      {"velmora_core::queue", "velmora_core::queue", level_enum::trace},
      {" WARN , velmora_core = Error ", "velmora_core", level_enum::err},
      {"velmora_core=loud,error", "velmora_core", level_enum::err},
      {"=debug,,", "velmora_core", level_enum::info},
      {"info,off", "velmora_core", level_enum::off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directives) + " / " + std::string(c.target));
    EXPECT_EQ(LogFilter::parse(c.directives).level_for(c.target), c.expected);
  }
}

// Filter changes are global; each test puts back the default.
class LogTest : public ::testing::Test {
 protected:
  void TearDown() override { set_filter("info"); }
};

TEST_F(LogTest, LoggerIsNamedAfterItsTargetAndSharedPerTarget) {
  auto first = logger("velmora_test::shared");
  EXPECT_EQ(first->name(), "velmora_test::shared");
  EXPECT_EQ(first, logger("velmora_test::shared"));
  EXPECT_NE(first, logger("velmora_test::other"));
}

TEST_F(LogTest, CaptureRecordsEveryLevelOfOldAndNewLoggers) {
  // Created before the capture, so its level has to be raised afterwards; the loggers below are
  // created while the capture is active.
  auto existing = logger("velmora_test::existing");
  testkit::LogCapture logs;
  existing->trace("[probe] trace line {}", 1);
  logger("velmora_test::created_later")->debug("[probe] debug line");
  logger("velmora_test::created_later::child")->info("[probe] info line");

  const auto entries = logs.entries_for("velmora_test");
  ASSERT_EQ(entries.size(), 3u) << logs.dump();
  EXPECT_EQ(entries[0].level, level_enum::trace);
  EXPECT_EQ(entries[0].target, "velmora_test::existing");
  EXPECT_EQ(entries[0].text, "[probe] trace line 1");
  // Asking for a target includes its children, so the debug line and the child's info line make
  // two.
  EXPECT_EQ(logs.entries_for("velmora_test::created_later").size(), 2u);
  EXPECT_TRUE(logs.contains_in_order({"trace line", "debug line", "info line"}));
  EXPECT_FALSE(logs.contains_in_order({"info line", "trace line"}));
}

TEST_F(LogTest, FilteredSinkGetsOnlyLinesThatPassTheFilter) {
  set_filter("info,velmora_test::loud=debug");
  auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  ring->set_pattern("%n %v");
  add_sink(ring);
  testkit::LogCapture everything;  // raises the loggers' levels; must not leak into `ring`

  logger("velmora_test::quiet")->debug("hidden");
  logger("velmora_test::loud")->debug("shown");
  logger("velmora_test::quiet")->info("also shown");
  // The sink is taken out before the last line, which must therefore be missing from the ring.
  remove_sink(ring);
  logger("velmora_test::quiet")->info("after removal");

  EXPECT_EQ(ring->last_formatted(), (std::vector<std::string>{"velmora_test::loud shown\n",
                                                              "velmora_test::quiet also shown\n"}));
  // Shows that the hidden line was really logged, so it was the filter that kept it from the ring.
  EXPECT_TRUE(everything.contains("hidden"));
}

TEST_F(LogTest, LoggersFollowFilterChangesWhenNothingCaptures) {
  auto target = logger("velmora_test::levels");
  // The handle was fetched before the change and must follow it. The target's own warn rule beats
  // the debug default; the next call replaces the whole filter, so that rule is gone.
  set_filter("velmora_test::levels=warn,debug");
  EXPECT_FALSE(target->should_log(level_enum::info));
  set_filter("debug");
  EXPECT_TRUE(target->should_log(level_enum::debug));
}

}  // namespace
}  // namespace velmora::log
