/*
 * Drives the updater's check, download and install mostly without a network, using real
 * signatures, packages and program files in a temporary folder. The fixture's serve() fills a
 * table of answers, and updater() builds an Updater on the fetcher that reads it. The test shares
 * that fetcher, so it can spoil answers before a flow and inspect the requested addresses after
 * it. A download needs an offer from check(), and install() works on what the download left on
 * disk. One test forks to check permissions as another user, and the last one uses the real https
 * fetcher.
 */
#include "apps/desktop/update/updater.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "apps/desktop/update/update_install.hpp"
#include "tests/apps/desktop/update/update_test_files.hpp"
#include "tests/support/test_server.hpp"

namespace velmora {
namespace {

using nlohmann::json;
using testkit::read_file;
using testkit::write_file;

constexpr const char* platform = "linux-x86_64-debian12";
// These addresses serve as keys in the fetcher's table. The .test domain is reserved for testing,
// so they name no real host.
constexpr const char* endpoint = "https://updates.test/update.json";
constexpr const char* package_url = "https://updates.test/velmora-downloader-1.0.1.gz";

// Answers from a table and records every address asked for.
class TableFetcher final : public UpdateFetcher {
 public:
  Result<std::string, std::string> fetch(const std::string& url,
                                         const FetchBounds& bounds) override {
    // Recorded before the lookup, so an address without an answer still counts as a request.
    requests.push_back(url);
    const auto found = answers.find(url);
    if (found == answers.end()) return fail("no answer for " + url);
    // The table has to apply the size cap itself, since no real transfer does it here. The time
    // bounds play no part.
    if (found->second.size() > bounds.max_bytes) return fail(url + " is larger than the cap");
    return found->second;
  }
  std::map<std::string, std::string> answers;
  std::vector<std::string> requests;
};

class UpdaterFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(key_.made()) << "minisign is needed (scripts/install-deps installs it)";
    std::filesystem::create_directories(bin_);
    write_file(executable_, old_program_);
    std::filesystem::permissions(executable_, std::filesystem::perms(0755));
  }

  // Passing an empty string gives the settings of a build without an update endpoint.
  UpdaterSettings settings(std::string configured_endpoint = endpoint) {
    UpdaterSettings s;
    s.endpoint = std::move(configured_endpoint);
    s.public_key = key_.configured();
    s.platform = platform;
    s.running_version = "1.0.0";
    s.executable = executable_;
    s.download_dir = folder_.path() / "cache" / "updates";
    return s;
  }

  // The updater gets a copy of the shared pointer, so fetcher_ stays usable in the test while the
  // flow runs.
  Updater updater(UpdaterSettings s) {
    return Updater(std::move(s), fetcher_, [](const std::filesystem::path& program) {
      return probe_program_version(program, std::chrono::seconds(20));
    });
  }

  // Serves a manifest offering `version` and a package signed for
  // `signed_version`.
  void serve(const std::string& version, const std::string& signed_version,
             const std::string& package_version) {
    const auto package_path = folder_.path() / "package.gz";
    // The packed program answers package_version when run. Manifest, signature and program can
    // thus each name a different version.
    package_ = testkit::gzipped(folder_.path(), testkit::version_script(package_version));
    write_file(package_path, package_);
    const std::string signature = key_.sign(package_path, "version: " + signed_version);
    // Each call overwrites both answers, which also clears away whatever an earlier case spoiled.
    fetcher_->answers[endpoint] =
        json{{"version", version},
             {"pub_date", "2026-12-01T10:00:00Z"},
             {"notes", "Fixes"},
             {"platforms",
              {{platform, {{"url", package_url}, {"signature", encode_base64_text(signature)}}}}}}
            .dump();
    fetcher_->answers[package_url] = package_;
  }

  // The folder comes first because key_ and the paths below are built from it, and members are
  // initialised in declaration order.
  testkit::TempFolder folder_;
  testkit::SigningKey key_{folder_.path(), "release"};
  std::filesystem::path bin_ = folder_.path() / "bin";
  std::filesystem::path executable_ = bin_ / "velmora-downloader";
  std::string old_program_ = testkit::version_script("1.0.0");
  std::string package_;
  std::shared_ptr<TableFetcher> fetcher_ = std::make_shared<TableFetcher>();
};

TEST_F(UpdaterFlow, ChecksDownloadsAndInstallsAVerifiedNewerVersion) {
  // The manifest writes "v1.0.1" while the signature and the program say "1.0.1": the leading v
  // must not count as a difference, yet the offer keeps it as written.
  serve("v1.0.1", "1.0.1", "1.0.1");
  auto flow = updater(settings());
  const auto offer = flow.check();
  ASSERT_TRUE(offer.ok()) << offer.error();
  ASSERT_TRUE(offer->has_value());
  // The manifest's pub_date comes out as date and its notes as body. The rid is taken from the
  // offer itself, as its value is not fixed.
  EXPECT_EQ(update_offer_json(**offer), (json{{"rid", (*offer)->rid},
                                              {"version", "v1.0.1"},
                                              {"date", "2026-12-01T10:00:00Z"},
                                              {"body", "Fixes"}}));
  EXPECT_FALSE(flow.system_install());

  ASSERT_TRUE(flow.download((*offer)->rid).ok());
  EXPECT_EQ(read_file(executable_), old_program_);  // nothing changes before install
  const auto installed = flow.install(std::nullopt);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(executable_), testkit::version_script("1.0.1"));
  EXPECT_EQ(read_file(previous_executable(executable_)), old_program_);
  // Exactly two requests: install() works from the downloaded file and fetches nothing again.
  EXPECT_EQ(fetcher_->requests, (std::vector<std::string>{endpoint, package_url}));
}

TEST_F(UpdaterFlow, NoNewerVersionIsNoUpdateAndNoError) {
  // Two entries equal the running 1.0.0, one of them with a leading v; 0.9.0 is lower, and
  // 1.0.0-rc.1 is a pre-release, which semantic versioning orders before 1.0.0.
  for (const char* offered : {"1.0.0", "0.9.0", "v1.0.0", "1.0.0-rc.1"}) {
    SCOPED_TRACE(offered);
    serve(offered, offered, offered);
    // The fetcher outlives each round's updater, so earlier requests would otherwise be counted
    // again.
    fetcher_->requests.clear();
    auto flow = updater(settings());
    const auto offer = flow.check();
    ASSERT_TRUE(offer.ok()) << offer.error();
    EXPECT_FALSE(offer->has_value());
    EXPECT_EQ(fetcher_->requests, std::vector<std::string>{endpoint});
    EXPECT_FALSE(flow.download(std::nullopt).ok());
  }
}

TEST_F(UpdaterFlow, NoEndpointMeansNoUpdateAndNoRequest) {
  // A newer release is on offer, so the empty endpoint alone explains the missing update.
  serve("1.0.1", "1.0.1", "1.0.1");
  auto flow = updater(settings(""));
  const auto offer = flow.check();
  ASSERT_TRUE(offer.ok());
  EXPECT_FALSE(offer->has_value());
  EXPECT_TRUE(fetcher_->requests.empty());
}

TEST_F(UpdaterFlow, BadAnswersFailAndNothingIsWrittenBesideTheProgram) {
  struct Case {
    const char* name;
    std::string offered, signed_for, package_answers;
    std::function<void(TableFetcher&)> spoil;
    const char* error_part;
  };
  const Case cases[] = {
      {"a version that is not semantic", "1.0", "1.0", "1.0", nullptr, "not a semantic version"},
      {"a manifest that is not JSON", "1.0.1", "1.0.1", "1.0.1",
       [](TableFetcher& f) { f.answers[endpoint] = "<html>"; }, "not valid JSON"},
      {"a manifest over 1 MiB", "1.0.1", "1.0.1", "1.0.1",
       [](TableFetcher& f) { f.answers[endpoint] += std::string(max_manifest_bytes, ' '); },
       "larger than the cap"},
      {"a tampered package", "1.0.1", "1.0.1", "1.0.1",
       [](TableFetcher& f) { f.answers[package_url][12] ^= 0x20; }, "does not match"},
      {"a signature naming another version", "1.0.1", "1.0.0", "1.0.1", nullptr,
       "is for version 1.0.0"},
      {"a new file answering another version", "1.0.1", "1.0.1", "1.0.2", nullptr,
       "answers version 1.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.offered, c.signed_for, c.package_answers);
    // Must follow serve(), which rewrites the answers. A case given nullptr holds an empty
    // function and is skipped here.
    if (c.spoil) c.spoil(*fetcher_);
    auto flow = updater(settings());
    // Some cases fail in check() and others only in the download or install; either error ends up
    // here for the same assertions.
    Status<std::string> outcome = Unit{};
    if (auto offer = flow.check(); !offer) {
      outcome = fail(std::move(offer).error());
    } else {
      ASSERT_TRUE(offer->has_value());
      outcome = flow.download_and_install(std::nullopt);
    }
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find(c.error_part), std::string::npos) << outcome.error();
    EXPECT_EQ(read_file(executable_), old_program_);
    EXPECT_EQ(testkit::folder_names(bin_), std::vector<std::string>{"velmora-downloader"});
  }
}

TEST_F(UpdaterFlow, InstallVerifiesTheDownloadedFileAgain) {
  serve("1.0.1", "1.0.1", "1.0.1");
  auto flow = updater(settings());
  ASSERT_TRUE(flow.check().ok());
  ASSERT_TRUE(flow.download(std::nullopt).ok());
  // Damages the files after download() has succeeded, so only a check made during install() can
  // notice.
  for (const auto& cached :
       std::filesystem::directory_iterator(folder_.path() / "cache" / "updates")) {
    std::string bytes = read_file(cached.path());
    // Flipping one bit keeps the length unchanged. The cast is needed because ^ promotes its
    // operands to int.
    bytes[12] = static_cast<char>(bytes[12] ^ 0x20);
    write_file(cached.path(), bytes);
  }
  const auto installed = flow.install(std::nullopt);
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("does not match"), std::string::npos) << installed.error();
  EXPECT_EQ(read_file(executable_), old_program_);
}

// Root ignores mode bits, so the check runs as the unprivileged "nobody"
// in a child process; a folder nobody can write is a system install.
TEST_F(UpdaterFlow, ASystemInstallIsNeverOfferedAnUpdate) {
  serve("1.0.1", "1.0.1", "1.0.1");
  const auto writable = folder_.path() / "user";
  std::filesystem::create_directories(writable);
  write_file(writable / "velmora-downloader", old_program_);
  // Mode 0755 lets "nobody" enter the folders and read the program but, when root owns them, not
  // write there.
  for (const auto& path : {folder_.path(), bin_, executable_}) {
    std::filesystem::permissions(path, std::filesystem::perms(0755));
  }
  for (const auto& path : {writable, writable / "velmora-downloader"}) {
    std::filesystem::permissions(path, std::filesystem::perms(0777));
  }
  // Without root the child keeps the owner's identity, and 0755 would still let the owner write;
  // 0555 takes that away.
  if (::geteuid() != 0) std::filesystem::permissions(bin_, std::filesystem::perms(0555));

  // Exit status: 1 system install, 2 an offer; +4 when a request was made.
  const auto run_check = [&](const std::filesystem::path& program) {
    auto s = settings();
    s.executable = program;
    const pid_t child = ::fork();
    // The child has to leave through _exit; returning would carry it into the fixture's teardown
    // and the remaining tests as a second test process.
    if (child == 0) {
      // The group is dropped first, because after setuid the process no longer has the right to
      // change it. Status 99 marks a failed drop and matches neither expected result.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
      auto flow = updater(s);
      const bool system = flow.system_install();
      const auto offer = flow.check();
      // A system install that stays quiet gives 1; a user install that asks and gets an offer
      // gives 2 + 4 = 6.
      const int status = (system ? 1 : 0) | (offer.ok() && offer->has_value() ? 2 : 0) |
                         (fetcher_->requests.empty() ? 0 : 4);
      ::_exit(status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status, so -1 makes the comparison fail.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run_check(executable_), 1) << "system install: no update and no request";
  EXPECT_EQ(run_check(writable / "velmora-downloader"), 2 | 4) << "user install: checked";
  // Removing files from bin_ needs write permission on it, so the mode is restored before cleanup.
  std::filesystem::permissions(bin_, std::filesystem::perms(0755));
}

// The server has an answer ready at this address, so the empty request list shows the scheme was
// refused before anything was sent.
TEST(HttpsFetch, RefusesPlainHttpWithoutARequest) {
  testkit::TestServer server;
  server.serve("/update.json", {.body = testkit::Body::text("{}")});
  const auto fetched =
      make_https_fetcher("")->fetch(server.url("/update.json"), FetchBounds{.max_bytes = 1024});
  ASSERT_FALSE(fetched.ok());
  EXPECT_NE(fetched.error().find("only https"), std::string::npos) << fetched.error();
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace velmora
