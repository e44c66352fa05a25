// The start-up after a crash that fell between a merge's placing of the
// file and its clean-up: the finished download is stored Completed while
// its hidden merge name ".<id>.vmrg" is still in the folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/core/core_test_fixture.hpp"

namespace velmora::testkit {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

enum class AtFinalName { same_file, nothing, another_file };

struct Case {
  const char* name;
  AtFinalName at_final;
  const char* placed_as;  // where the download's bytes end up
  const char* log_line;
};

class LeftMergeTest : public CoreFixture {};

TEST_F(LeftMergeTest, StartUpClearsOrPlacesAFinishedFileLeftUnderItsMergeName) {
  const Case cases[] = {
      {"the final name is the same file", AtFinalName::same_file, "clip.bin",
       "Removing the merge name"},
      {"the final name is missing", AtFinalName::nothing, "clip.bin", "Placed the finished file"},
      {"the final name holds another file", AtFinalName::another_file, "clip (1).bin",
       "Placed the finished file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = std::string("finished bytes of ") + c.name;
    Download download = new_download("https://example.com/clip.bin", destination(), nil_uuid());
    download.filename = "clip.bin";
    download.status = DownloadStatus::Completed;
    download.size = bytes.size();
    download.downloaded = bytes.size();
    download.segments = {Segment{0, 0, bytes.size() - 1, bytes.size(), true}};
    {
      auto store = open_store();
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->save_download(download).ok());
    }
    const fs::path hidden = destination() / ("." + uuid_text(download.id) + ".vmrg");
    const fs::path final_path = destination() / "clip.bin";
    const fs::path part = app_scratch() / (uuid_text(download.id) + "_segment_0.part");
    write_text(hidden, bytes);
    fs::create_directories(app_scratch());
    // An unjournaled merge keeps part 0 as a further name of the same file.
    ASSERT_EQ(::link(hidden.c_str(), part.c_str()), 0) << part;
    if (c.at_final == AtFinalName::same_file) {
      ASSERT_EQ(::link(hidden.c_str(), final_path.c_str()), 0);
    }
    if (c.at_final == AtFinalName::another_file) write_text(final_path, "the user's own file");

    start_core();

    EXPECT_FALSE(fs::exists(hidden)) << "the hidden name is left";
    EXPECT_FALSE(fs::exists(part)) << "the scratch leftovers are left";
    EXPECT_EQ(read_text(destination() / c.placed_as), bytes);
    EXPECT_EQ(stored(download.id).filename, c.placed_as);
    EXPECT_EQ(stored(download.id).status, DownloadStatus::Completed);
    if (c.at_final == AtFinalName::another_file) {
      EXPECT_EQ(read_text(final_path), "the user's own file");
    }
    EXPECT_TRUE(logs_.contains(c.log_line)) << logs_.dump();

    // The next case starts from an empty folder and a new engine.
    events_.reset();
    core_->shutdown();
    core_.reset();
    fs::remove_all(destination());
    fs::remove_all(data_dir());
    logs_.clear();
  }
}

}  // namespace
}  // namespace velmora::testkit
