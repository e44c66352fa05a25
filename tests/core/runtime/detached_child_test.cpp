/*
 * Starts real programs with spawn_detached and checks what they inherit and how a failed start is
 * reported. The child is not joined, so its findings come back through a file in a temporary
 * directory made for each test. The test polls for that file and then searches its text.
 */
#include "core/runtime/detached_child.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/runtime/os_error.hpp"

namespace velmora {
namespace {

class DetachedChild : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // real name.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-child-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The file's content once the child has finished writing it (it renames
  // the finished file into place).
  std::string wait_for_file(const std::filesystem::path& path) {
    // After 20 s the loop gives up and a missing file reads as an empty string, which fails the
    // search for the working directory.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::filesystem::path root_;
};

TEST_F(DetachedChild, InheritsTheWorkingDirectoryButNoDescriptorAboveTheStandardThree) {
  const auto marker = root_ / "leak-marker";
  std::ofstream(marker) << "x";
  // No close-on-exec: an ordinary start would hand it on.
  const int leaked = ::open(marker.c_str(), O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which the child may keep, so a marker there would
  // prove nothing.
  ASSERT_GE(leaked, 3);
  const auto listing = root_ / "fds.txt";
  // The listing shows each descriptor as a link to its path, so an inherited marker would appear
  // by name.
  const std::string script = "ls -l /proc/self/fd > " + listing.string() + ".tmp; pwd >> " +
                             listing.string() + ".tmp; mv " + listing.string() + ".tmp " +
                             listing.string();
  ASSERT_TRUE(spawn_detached({"/bin/sh", "-c", script}));
  ::close(leaked);
  const std::string seen = wait_for_file(listing);
  EXPECT_EQ(seen.find("leak-marker"), std::string::npos) << seen;
  EXPECT_NE(seen.find(std::filesystem::current_path().string()), std::string::npos) << seen;
}

TEST_F(DetachedChild, AProgramThatIsNotThereIsTheSystemsError) {
  auto started = spawn_detached({"velmora-no-such-program-anywhere"});
  // The failed start is known to the caller at once, as the errno value.
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), ENOENT);
  EXPECT_EQ(os_error_message(started.error()), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_message(EEXIST), "File exists (os error 17)");
}

}  // namespace
}  // namespace velmora
