/*
 * Holds one program and its home in a static member that outlives single cases. The suite's start
 * fills it, a failed case empties it, and the next SetUp builds it again.
 */
#include "tests/display/shared_program.hpp"

namespace velmora::testkit {

struct SharedProgramTest::Program {
  explicit Program(AppProcess::Options options) : app(home, std::move(options)) {
    ready = app.wait_ready();
  }
  // Built before app, which takes it, and destroyed after it.
  TempHome home;
  AppProcess app;
  bool ready = false;
};

std::unique_ptr<SharedProgramTest::Program> SharedProgramTest::program_;
AppProcess::Options SharedProgramTest::options_;

void SharedProgramTest::start_program(AppProcess::Options options) {
  // Kept, and passed on as a copy, so that SetUp can start a replacement with the same options.
  options_ = std::move(options);
  program_ = std::make_unique<Program>(options_);
}

void SharedProgramTest::end_program() {
  program_.reset();
}

AppProcess& SharedProgramTest::shared_app() {
  return program_->app;
}

const TempHome& SharedProgramTest::shared_home() {
  return program_->home;
}

void SharedProgramTest::SetUp() {
  if (!program_) program_ = std::make_unique<Program>(options_);
  ASSERT_TRUE(program_->ready) << program_->app.errors();
  ASSERT_FALSE(program_->app.wait_exit(std::chrono::milliseconds(0)))
      << "the shared program ended\n"
      << program_->app.errors();
}

void SharedProgramTest::TearDown() {
  // What the failed case left behind (a dialog, a dead page) stays with it.
  if (HasFailure()) program_.reset();
}

}  // namespace velmora::testkit
