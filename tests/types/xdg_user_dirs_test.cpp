/*
 * Runs xdg_user_dir against user-dirs.dirs files written into a scratch folder, then feeds its
 * result to default_settings_for. Locations are passed in as XdgLocations, so the cases name their
 * own home and config folders.
 */
#include "types/xdg_user_dirs.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "types/settings.hpp"
#include "types/uuid.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class XdgUserDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random id in the name keeps concurrent runs out of one another's files. The folders are
    // made here because std::ofstream does not create missing directories.
    root_ = fs::temp_directory_path() / ("velmora-xdg-" + uuid_text(new_uuid_v4()));
    fs::create_directories(root_ / "home" / ".config");
    fs::create_directories(root_ / "config");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Opening truncates an earlier file, so a loop can reuse one folder; the temporary stream closes
  // at the end of the statement, before the lookup reads.
  void write(const fs::path& folder, const std::string& text) {
    std::ofstream(folder / "user-dirs.dirs") << text;
  }

  fs::path root_;
};

TEST_F(XdgUserDirs, ReadsTheDownloadEntryLikeXdgUserDir) {
  const fs::path home = root_ / "home";
  struct Case {
    const char* file;
    std::optional<fs::path> expected;
  };
  // A later entry replaces an earlier one, so /a then /b gives /b, and an escaped space loses its
  // backslash. An entry equal to the home folder itself, an unquoted value and a relative path
  // count as not set.
  const Case cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home / "Downloads"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR = \"/srv/dl\"  \n",
       fs::path("/srv/dl")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My\\ Files\"\n", home / "My Files"},
      {"XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", fs::path("/b")},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/Downloads\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"relative\"\n", std::nullopt},
      {"#XDG_DOWNLOAD_DIR=\"/x\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write(home / ".config", c.file);
    EXPECT_EQ(xdg_user_dir("DOWNLOAD", XdgLocations{home, std::nullopt}), c.expected);
  }
}

TEST_F(XdgUserDirs, ConfigHomeTakesPrecedenceOverHome) {
  write(root_ / "home" / ".config", "XDG_DOWNLOAD_DIR=\"/from-home\"\n");
  write(root_ / "config", "XDG_DOWNLOAD_DIR=\"/from-config\"\n");
  EXPECT_EQ(xdg_user_dir("DOWNLOAD", XdgLocations{root_ / "home", root_ / "config"}),
            fs::path("/from-config"));
}

TEST_F(XdgUserDirs, DefaultSettingsUseTheFolderElseTheHomesDownloads) {
  write(root_ / "config", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
  const auto found = xdg_user_dir("DOWNLOAD", XdgLocations{std::nullopt, root_ / "config"});
  EXPECT_EQ(default_settings_for(found, fs::path("/home/u")).default_download_path,
            "/srv/dl/Velmora Downloader");

  // A fresh home on a system without xdg-user-dirs: never the folder the
  // program happens to start in.
  const auto none = xdg_user_dir("DOWNLOAD", XdgLocations{root_ / "empty", std::nullopt});
  // The folder "empty" is not created in SetUp, so this lookup has no file to read.
  EXPECT_FALSE(none.has_value());
  EXPECT_EQ(default_settings_for(none, fs::path("/home/u")).default_download_path,
            "/home/u/Downloads/Velmora Downloader");
}

}  // namespace
}  // namespace velmora
