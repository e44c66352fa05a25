/*
 * Checks how a free file name is picked when the wanted one is taken on disk or by a stored
 * download for the same folder. One table of cases serves two forms of the search:
 * find_free_filename_among, which gets the downloads as a list, and find_free_filename, which asks
 * a store; both must give the same answer. The disk is a function passed in, so most cases touch
 * no real files. The remaining tests cover leaving out one download by id, the end of the
 * numbering and the real file system.
 */
#include "core/manager/unique_name.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/store/secret_store.hpp"
#include "tests/core/store/store_test_fixture.hpp"

namespace velmora {
namespace {

// Folder and name are the parts the search compares; the address is the same for every row and the
// id comes from new_download.
Download stored_in(std::string folder, std::string name) {
  Download download = new_download("https://example.com/x", std::move(folder), nil_uuid());
  download.filename = std::move(name);
  return download;
}

// A disk holding exactly these paths.
EntryExists disk_with(std::set<std::string> paths) {
  // The set is moved into the returned function, which therefore outlives the caller's argument.
  // Paths are compared as exact text, so the search has to ask for them in the form "/d/name".
  return [paths = std::move(paths)](const std::filesystem::path& path) {
    return paths.contains(path.string());
  };
}

struct Case {
  const char* name;
  std::set<std::string> disk;
  std::vector<Download> stored;
  std::string wanted;
  std::string expected;
};

// Searches in the folder "/d".
std::vector<Case> naming_cases() {
  // In the last case "clip.mp4" and number 1 are stored and number 2 is on disk. Number 3 is
  // stored only for "/other", so it is free, and the search stops there without reaching the
  // stored 4. The number goes before the last extension only, while a leading dot or an extension
  // of digits does not count as an extension and the number goes at the end.
  return {
      {"free", {}, {}, "report.pdf", "report.pdf"},
      {"on disk", {"/d/report.pdf"}, {}, "report.pdf", "report (1).pdf"},
      {"on disk and stored",
       {"/d/report.pdf"},
       {stored_in("/d", "report (1).pdf")},
       "report.pdf",
       "report (2).pdf"},
      {"stored in another folder",
       {},
       {stored_in("/other", "report.pdf")},
       "report.pdf",
       "report.pdf"},
      {"stored with a trailing slash",
       {},
       {stored_in("/d/", "report.pdf")},
       "report.pdf",
       "report (1).pdf"},
      {"stored with a doubled slash",
       {},
       {stored_in("//d", "report.pdf")},
       "report.pdf",
       "report (1).pdf"},
      {"relative is not absolute", {}, {stored_in("d", "report.pdf")}, "report.pdf", "report.pdf"},
      {"case differs", {}, {stored_in("/d", "Report.pdf")}, "report.pdf", "report.pdf"},
      {"last extension only", {"/d/archive.tar.gz"}, {}, "archive.tar.gz", "archive.tar (1).gz"},
      {"leading dot", {"/d/.profile"}, {}, ".profile", ".profile (1)"},
      {"digit extension", {"/d/file.2024"}, {}, "file.2024", "file.2024 (1)"},
      {"stored with a dot component",
       {},
       {stored_in("/d/.", "report.pdf")},
       "report.pdf",
       "report (1).pdf"},
      {"numbers taken in the store and on disk",
       {"/d/clip (2).mp4"},
       {stored_in("/d", "clip.mp4"), stored_in("/d", "clip (1).mp4"),
        stored_in("/other", "clip (3).mp4"), stored_in("/d", "clip (4).mp4")},
       "clip.mp4",
       "clip (3).mp4"},
  };
}

TEST(FindFreeFilename, NumbersPastWhatTheDiskAndTheStoreHold) {
  for (const Case& c : naming_cases()) {
    SCOPED_TRACE(c.name);
    // Passing nullopt for the id means no stored download is left out of the comparison.
    EXPECT_EQ(find_free_filename_among(c.stored, c.wanted, "/d", std::nullopt, disk_with(c.disk)),
              c.expected);
  }
}

// The store is asked name by name now rather than for every download; the
// answers must be those of the search over the whole list.
TEST(FindFreeFilename, AskingTheStoreNameByNameGivesTheListsAnswers) {
  for (const Case& c : naming_cases()) {
    SCOPED_TRACE(c.name);
    testing_store::TempDir dir;
    auto opened = Persistence::open(dir.path(), make_memory_secret_store());
    ASSERT_TRUE(opened.ok());
    Persistence& store = *opened.value();
    // Taken by value because the status and segments are changed before saving, while the case
    // itself stays as it was.
    for (Download download : c.stored) {
      // Statuses and segments play no part in the name.
      download.status = DownloadStatus::Completed;
      download.segments = {Segment{0, 0, 9, 10, true}};
      ASSERT_TRUE(store.save_download(download).ok());
    }
    const auto everything = store.get_all_downloads();
    ASSERT_TRUE(everything.ok());
    EXPECT_EQ(find_free_filename(store, c.wanted, "/d", std::nullopt, disk_with(c.disk)),
              find_free_filename_among(everything.value(), c.wanted, "/d", std::nullopt,
                                       disk_with(c.disk)));
    // Checked against the table as well, so that both searches agreeing on a wrong name would
    // still fail.
    EXPECT_EQ(find_free_filename(store, c.wanted, "/d", std::nullopt, disk_with(c.disk)),
              c.expected);
  }

  testing_store::TempDir dir;
  auto opened = Persistence::open(dir.path(), make_memory_secret_store());
  ASSERT_TRUE(opened.ok());
  Persistence& store = *opened.value();
  const Download own = stored_in("/d", "movie.mkv");
  const Download other = stored_in("/d", "movie (1).mkv");
  ASSERT_TRUE(store.save_download(own).ok());
  ASSERT_TRUE(store.save_download(other).ok());
  const EntryExists empty = disk_with({});
  // With its own id left out, "movie.mkv" counts as free and is kept. Without that, the name and
  // number 1 are both taken, which gives number 2.
  EXPECT_EQ(find_free_filename(store, "movie.mkv", "/d", own.id, empty), "movie.mkv");
  EXPECT_EQ(find_free_filename(store, "movie.mkv", "/d", std::nullopt, empty), "movie (2).mkv");
}

TEST(FindFreeFilename, LeavesOutTheDownloadWhoseNameIsReplaced) {
  const Download own = stored_in("/d", "movie.mkv");
  const Download other = stored_in("/d", "movie (1).mkv");
  const EntryExists empty = disk_with({});
  EXPECT_EQ(find_free_filename_among({own, other}, "movie.mkv", "/d", own.id, empty), "movie.mkv");
  // Here the wanted name belongs to the other download, so leaving out own does not help. The
  // existing "(1)" is treated as part of the name and a new number is put after it, instead of
  // counting on to 2.
  EXPECT_EQ(find_free_filename_among({own, other}, "movie (1).mkv", "/d", own.id, empty),
            "movie (1) (1).mkv");
}

TEST(FindFreeFilename, GivesUpNumberingAfter999) {
  std::set<std::string> disk{"/d/big.iso"};
  // Takes the plain name and each number from 1 to 999, so no numbered name is left.
  for (int n = 1; n <= 999; ++n) disk.insert("/d/big (" + std::to_string(n) + ").iso");
  const std::string name =
      find_free_filename_among({}, "big.iso", "/d", std::nullopt, disk_with(disk));
  // The fallback ends in eight lowercase hex digits that differ between runs, so only the shape of
  // the name can be checked.
  EXPECT_TRUE(std::regex_match(name, std::regex("big_[0-9a-f]{8}\\.iso"))) << name;
}

TEST(FindFreeFilename, AFolderOrAnyEntryOnDiskTakesTheName) {
  // The fresh UUID keeps runs at the same time from sharing this directory.
  const auto root =
      std::filesystem::temp_directory_path() / ("velmora-names-" + uuid_text(new_uuid_v4()));
  std::filesystem::create_directories(root / "photos");
  // No disk function is passed, so the default one looks at the real file system, where a
  // directory takes the name just as a file does.
  EXPECT_EQ(find_free_filename_among({}, "photos", root, std::nullopt), "photos (1)");
  EXPECT_EQ(find_free_filename_among({}, "new.txt", root, std::nullopt), "new.txt");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace velmora
