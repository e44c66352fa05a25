#pragma once

// One program for the cases of a suite that need no fresh one: a start
// costs seconds to a minute on a busy machine, so a suite whose cases only
// talk to a running program shares it. The fixture's SetUpTestSuite starts
// it (after whatever the bus must hold first, such as a tray host) and its
// TearDownTestSuite ends it. A case that fails ends the program too, and
// the next case gets a new one, so one fault never shows up as the next
// case's failure. Cases about a start, a quit, a relaunch, a kill or a
// first run keep their own program.

#include <memory>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"

namespace velmora::testkit {

class SharedProgramTest : public ::testing::Test {
 public:
  // A program with no options; a suite that needs more defines its own.
  static void SetUpTestSuite() { start_program(); }
  static void TearDownTestSuite() { end_program(); }

 protected:
  // Starts the suite's program (or a new one after a failed case).
  static void start_program(AppProcess::Options options = {});
  static void end_program();

  static AppProcess& shared_app();
  static const TempHome& shared_home();

  // Fails the case at once when the shared program did not come up.
  void SetUp() override;
  void TearDown() override;

 private:
  struct Program;
  static std::unique_ptr<Program> program_;
  static AppProcess::Options options_;
};

}  // namespace velmora::testkit
