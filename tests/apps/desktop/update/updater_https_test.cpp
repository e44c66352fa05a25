// The updater with its real fetcher against a loopback https server
// trusted only through the test build's certificate authority: the caps,
// the https-only redirects and the time-outs as the transfer meets them.

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/update/update_install.hpp"
#include "apps/desktop/update/updater.hpp"
#include "tests/apps/desktop/update/update_test_files.hpp"
#include "tests/support/build_locations.hpp"
#include "tests/support/test_server.hpp"
#include "tests/support/tls_terminator.hpp"

namespace velmora {
namespace {

#ifdef VELMORA_UPDATE_TEST_IDENTITY

using nlohmann::json;
using namespace std::chrono_literals;
using testkit::read_file;
using testkit::write_file;

constexpr const char* platform = "linux-x86_64-debian12";
// Both ends of the TLS link read from this folder: the terminator presents server.pem with
// server.key, and the fetcher is given ca.pem to check it against.
const std::filesystem::path identity_dir = testkit::build::update_identity_dir();

// Requests pass from the fetcher through https_, which ends TLS, to the plain origin_, which
// records them. A request that origin_ never saw was therefore stopped in the updater or at the
// handshake.
class UpdaterOverHttps : public ::testing::Test {
 protected:
  // A failed ASSERT here makes googletest skip the test body, so no case runs without a signing
  // key.
  void SetUp() override {
    ASSERT_TRUE(key_.made()) << "minisign is needed (scripts/install-deps installs it)";
    std::filesystem::create_directories(bin_);
    write_file(executable_, old_program_);
    std::filesystem::permissions(executable_, std::filesystem::perms(0755));
    const auto package_path = folder_.path() / "package.gz";
    package_ = testkit::gzipped(folder_.path(), testkit::version_script("1.0.1"));
    write_file(package_path, package_);
    // The signature is made over the file on disk, so the package must be written first. The
    // version in its comment has to agree with the one in manifest().
    signature_ = key_.sign(package_path, "version: 1.0.1");
  }

  std::string package_url() const { return https_.url("/velmora-downloader-1.0.1.gz"); }

  // Each inner list is a pair that starts with a string, which nlohmann::json turns into an object
  // member instead of an array element.
  std::string manifest() const {
    return json{
        {"version", "1.0.1"},
        {"platforms",
         {{platform, {{"url", package_url()}, {"signature", encode_base64_text(signature_)}}}}}}
        .dump();
  }

  // The good answers, served afresh for each case.
  void serve_release(testkit::Framing framing = testkit::Framing::content_length) {
    origin_.serve("/update.json", {.body = testkit::Body::text(manifest()), .framing = framing});
    origin_.serve("/velmora-downloader-1.0.1.gz",
                  {.body = testkit::Body::text(package_), .framing = framing});
  }

  // The running version, 1.0.0, is below the offered 1.0.1, so an unspoiled release leads to an
  // offer. The transfer bounds keep their defaults unless a case changes them.
  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoint = https_.url("/update.json");
    s.public_key = key_.configured();
    s.platform = platform;
    s.running_version = "1.0.0";
    s.executable = executable_;
    s.download_dir = folder_.path() / "cache" / "updates";
    return s;
  }

  // Check, then download and install what was offered: the page's whole
  // flow as the shell runs it.
  Status<std::string> update(UpdaterSettings s) {
    Updater updater(
        std::move(s), make_https_fetcher((identity_dir / "ca.pem").string()),
        [](const std::filesystem::path& program) { return probe_program_version(program, 20s); });
    auto offer = updater.check();
    // A failed check and a missing offer both become errors, so a caller can look for one failure
    // whichever stage it came from.
    if (!offer) return fail(std::move(offer).error());
    if (!offer->has_value()) return fail(std::string("no update was offered"));
    return updater.download_and_install(std::nullopt);
  }

  // Members are built in this order and destroyed in reverse: key_ needs the folder, https_ needs
  // the port of origin_, and executable_ needs bin_. Reordering them would read members not yet
  // built.
  testkit::TempFolder folder_;
  testkit::SigningKey key_{folder_.path(), "release"};
  testkit::TestServer origin_;
  testkit::TlsTerminator https_{
      origin_.port(),
      {.certificate = identity_dir / "server.pem", .private_key = identity_dir / "server.key"}};
  std::filesystem::path bin_ = folder_.path() / "bin";
  std::filesystem::path executable_ = bin_ / "velmora-downloader";
  std::string old_program_ = testkit::version_script("1.0.0");
  std::string package_;
  std::string signature_;
};

// Shows the server and its trust work, so that the refusals below are the
// updater's own; a redirect that stays on https is followed.
TEST_F(UpdaterOverHttps, InstallsAVerifiedUpdateServedOverHttps) {
  serve_release(testkit::Framing::chunked);
  origin_.redirect("/moved.json", https_.url("/update.json"));
  auto s = settings();
  s.endpoint = https_.url("/moved.json");
  const auto installed = update(s);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(executable_), testkit::version_script("1.0.1"));
  EXPECT_EQ(read_file(previous_executable(executable_)), old_program_);
}

// The empty argument replaces the path of ca.pem, the one thing that differs from a working check.
// The handshake fails before any request is forwarded, so origin_ records nothing.
TEST_F(UpdaterOverHttps, AServerTheBuildDoesNotTrustIsRefused) {
  serve_release();
  Updater updater(settings(), make_https_fetcher(""), [](const std::filesystem::path& program) {
    return probe_program_version(program, 20s);
  });
  const auto offer = updater.check();
  ASSERT_FALSE(offer.ok());
  EXPECT_NE(offer.error().find("Cannot fetch"), std::string::npos) << offer.error();
  EXPECT_TRUE(origin_.requests().empty());
}

TEST_F(UpdaterOverHttps, OversizedRedirectedOrStalledAnswersFailAndNothingIsWritten) {
  using testkit::Framing;
  struct Case {
    const char* name;
    // Runs after the good release is served and may replace an answer, change the settings or do
    // both.
    std::function<void(UpdaterSettings&)> spoil;
    const char* error_part;
  };
  // Trailing spaces are valid JSON whitespace, so size is the manifest's only defect: it exceeds
  // the cap by the length of the manifest itself.
  const auto pad_manifest = [this](Framing framing) {
    // Captures framing by value, because the outer lambda's parameter is gone when the case runs.
    return [this, framing](UpdaterSettings&) {
      origin_.serve("/update.json",
                    {.body = testkit::Body::text(manifest() + std::string(max_manifest_bytes, ' ')),
                     .framing = framing});
    };
  };
  const auto narrow_package_cap = [this](Framing framing) {
    return [this, framing](UpdaterSettings& s) {
      serve_release(framing);
      // One byte under the real size is the smallest overrun: a package of 500 bytes would meet a
      // cap of 499.
      s.package_bounds.max_bytes = package_.size() - 1;
    };
  };
  const auto body_of = [this](const std::string& path) {
    return testkit::Body::text(path == "/update.json" ? manifest() : package_);
  };
  // The plain address serves the good body, so following the redirect would let the update go on;
  // the failure has to come from refusing it.
  const auto to_plain_http = [this, body_of](const std::string& path) {
    return [this, body_of, path](UpdaterSettings&) {
      origin_.serve("/plain" + path, {.body = body_of(path)});
      origin_.redirect(path, origin_.url("/plain" + path));
    };
  };
  const auto stall = [this, body_of](const std::string& path, testkit::Resource resource) {
    return [this, body_of, path, resource](UpdaterSettings& s) {
      // The captured resource is const inside this lambda, so the body is set on a copy.
      auto stalled = resource;
      stalled.body = body_of(path);
      origin_.serve(path, stalled);
      // Both bounds are shortened because the same helper stalls either the manifest or the
      // package.
      s.manifest_bounds.stall_timeout = 1s;
      s.package_bounds.stall_timeout = 1s;
    };
  };
  const testkit::Resource stalled_mid_body{.stall = testkit::Stall{.after_bytes = 20}};
  // No headers arrive at all here, so the time-out has to cover the wait for an answer as well as
  // gaps in the body.
  const testkit::Resource never_answering{.hold_headers = testkit::HeaderHold{}};
  const Case cases[] = {
      {"a manifest over 1 MiB with its length announced", pad_manifest(Framing::content_length),
       "larger than 1048576 bytes"},
      {"a manifest over 1 MiB without a length", pad_manifest(Framing::chunked),
       "larger than 1048576 bytes"},
      {"a package above the cap with its length announced",
       narrow_package_cap(Framing::content_length), "larger than"},
      {"a package above the cap without a length", narrow_package_cap(Framing::chunked),
       "larger than"},
      {"a manifest redirected to http", to_plain_http("/update.json"), "only https is allowed"},
      {"a package redirected to http", to_plain_http("/velmora-downloader-1.0.1.gz"),
       "only https is allowed"},
      {"a manifest that stalls mid-body", stall("/update.json", stalled_mid_body), "too slow"},
      {"a server that never answers the check", stall("/update.json", never_answering), "too slow"},
      {"a package that stalls mid-body", stall("/velmora-downloader-1.0.1.gz", stalled_mid_body),
       "too slow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve_release();
    auto s = settings();
    // Has to follow serve_release() and settings(), which would otherwise undo what the case
    // spoiled.
    c.spoil(s);
    const auto outcome = update(s);
    // Comes before the assertions, since a failed ASSERT leaves the function at once and would
    // skip the release.
    origin_.release_stalls();
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find(c.error_part), std::string::npos) << outcome.error();
    // Empty lists show that the plain address was never asked, not merely that its answer was
    // thrown away.
    EXPECT_TRUE(origin_.requests_to("/plain/update.json").empty());
    EXPECT_TRUE(origin_.requests_to("/plain/velmora-downloader-1.0.1.gz").empty());
    EXPECT_EQ(read_file(executable_), old_program_);
    // The program must be the folder's one entry: no partial download and no previous copy may
    // remain.
    EXPECT_EQ(testkit::folder_names(bin_), std::vector<std::string>{"velmora-downloader"});
    origin_.clear_requests();
  }
}

#else

// Takes the place of the whole suite when the identity macro is undefined, so the lack of it shows
// as a failure instead of as tests silently gone.
TEST(UpdaterOverHttps, NeedsTheTestIdentity) {
  FAIL() << "The build made no test identity for the updater (openssl and minisign are needed; "
            "scripts/install-deps installs them, then configure again)";
}

#endif

}  // namespace
}  // namespace velmora
