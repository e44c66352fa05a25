// The update flow in the real program, driven from the About view as a
// user does. A test build of the program (tests/update_test_builds.cmake)
// checks https://127.0.0.1:<fixed port>/update.json, trusts only the
// build's throw-away certificate authority and minisign key, and the
// package it is offered is the build's 1.0.1 variant, gzipped and signed
// here.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/update/update_install.hpp"
#include "tests/apps/desktop/update/update_test_files.hpp"
#include "tests/display/app_process.hpp"
#include "tests/display/page_input.hpp"
#include "tests/support/build_locations.hpp"
#include "tests/support/test_server.hpp"
#include "tests/support/tls_terminator.hpp"

namespace velmora::testkit {
namespace {

#ifdef VELMORA_UPDATE_TEST_BUILDS

using namespace std::chrono_literals;
using nlohmann::json;

const std::filesystem::path identity = build::update_identity_dir();

// Signs `file` with a secret key made elsewhere (the build's test key);
// the signature file's text.
std::string sign_with(const std::filesystem::path& secret, const std::filesystem::path& file,
                      const std::string& trusted_comment) {
  const auto signature = file.string() + ".minisig";
  const std::string command = "minisign -S -s " + shell_quote(secret.string()) + " -m " +
                              shell_quote(file.string()) + " -x " + shell_quote(signature) +
                              " -t " + shell_quote(trusted_comment) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "minisign could not sign " << file;
  return read_file(signature);
}

// The program's endpoint: a plain loopback origin behind TLS on the port
// the test build has baked in.
class UpdateSite {
 public:
  // Empty when the fixed port is taken; `problem` then says so.
  bool start() {
    try {
      https_ = std::make_unique<TlsTerminator>(origin_.port(),
                                               TlsIdentity{.certificate = identity / "server.pem",
                                                           .private_key = identity / "server.key"},
                                               build::update_test_port());
      return true;
    } catch (const std::system_error& error) {
      problem = "Port " + std::to_string(build::update_test_port()) +
                " on 127.0.0.1, the update test build's endpoint, is taken (" + error.what() +
                "); free it, or configure with -DVELMORA_UPDATE_TEST_PORT=<another port>";
      return false;
    }
  }

  // The manifest offers `version` with this package and signature.
  void offer(const std::string& version, const std::string& package, const std::string& signature) {
    const std::string path = "/velmora-downloader-" + version + ".gz";
    origin_.serve(path, {.body = Body::text(package)});
    const json manifest = {
        {"version", version},
        {"pub_date", "2026-12-14T12:00:00Z"},
        {"notes", "Test release"},
        {"platforms",
         {{VELMORA_UPDATE_PLATFORM,
           {{"url", https_->url(path)}, {"signature", encode_base64_text(signature)}}}}}};
    origin_.serve("/update.json", {.body = Body::text(manifest.dump())});
    origin_.clear_requests();
  }

  std::size_t manifest_requests() const { return origin_.requests_to("/update.json").size(); }
  std::size_t package_requests() const { return origin_.request_count() - manifest_requests(); }

  std::string problem;

 private:
  TestServer origin_;
  std::unique_ptr<TlsTerminator> https_;
};

std::string page_text(AppProcess& app, const std::string& expression) {
  return app.eval("return String(" + expression + ");").value("value", std::string());
}

std::string update_status(AppProcess& app) {
  return page_text(app, "document.querySelector('[data-testid=update-panel]')?.dataset.status");
}

std::string status_line(AppProcess& app) {
  return page_text(app, "document.querySelector('[data-testid=update-status-line]')?.innerText");
}

// Ctrl+, opens the settings; the version at the foot of their side bar
// leads to the About view with its update panel.
::testing::AssertionResult open_about_view(AppProcess& app, const std::string& moment) {
  const auto failed = [&](const std::string& step) {
    app.snapshot(screenshot_dir() / ("update-about-" + moment + "-failed.png"));
    return ::testing::AssertionFailure()
           << step << "; dialogs open: "
           << page_text(app, "document.querySelectorAll('[role=dialog],[role=alertdialog]').length")
           << ", focus on: " << page_text(app, "document.activeElement?.outerHTML?.slice(0, 160)")
           << ", toasts: "
           << page_text(app, "document.querySelector('[data-sonner-toaster]')?.innerText");
  };
  if (!press_keys(app, "ctrl+comma")) return failed("Ctrl+, could not be pressed");
  if (!eventually([&] { return element_centre(app, "[data-testid=version-foot]").has_value(); },
                  20s))
    return failed("the settings' version foot never stood clear");
  if (!click_element(app, "[data-testid=version-foot]"))
    return failed("the version foot took no click");
  if (!eventually([&] { return element_centre(app, "[data-testid=update-panel]").has_value(); },
                  20s))
    return failed("the About view's update panel never showed");
  return ::testing::AssertionSuccess();
}

// The panel's one button: "Check for updates", or "Restart to update"
// once an update is ready.
bool press_update_button(AppProcess& app) {
  return click_element(app, "[data-testid=update-panel] button");
}

TEST(E2eUpdate, AVerifiedNewerProgramIsInstalledAndEveryOtherOfferLeavesTheProgramAlone) {
  ASSERT_TRUE(std::filesystem::exists(identity / "minisign.key"));
  TempHome home;
  const auto site_files = home.path() / "site";
  const auto bin = home.path() / "bin";
  const auto installed = bin / "velmora-downloader";
  std::filesystem::create_directories(site_files);
  std::filesystem::create_directories(bin);
  // A copy, so that the install never touches the build's own files.
  std::filesystem::copy_file(build::update_test_program(), installed);
  const std::string old_program = read_file(installed);

  // The package: the 1.0.1 build gzipped, signed with the build's key, and
  // the ways it can be wrong.
  const auto package_path = site_files / "velmora-downloader-1.0.1.gz";
  const std::string pack = "gzip -1 -nc " + shell_quote(build::update_next_program()) + " > " +
                           shell_quote(package_path.string());
  ASSERT_EQ(std::system(pack.c_str()), 0);
  const std::string package = read_file(package_path);
  const auto build_key = identity / "minisign.key";
  const std::string signature = sign_with(build_key, package_path, "version: 1.0.1");
  const std::string for_old_version = sign_with(build_key, package_path, "version: 1.0.0");
  SigningKey other_key(site_files, "other");
  ASSERT_TRUE(other_key.made());
  const std::string by_other_key = other_key.sign(package_path, "version: 1.0.1");
  std::string tampered = package;
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);

  UpdateSite site;
  ASSERT_TRUE(site.start()) << site.problem;
  // The page's own timed check runs first; it finds the running version.
  site.offer("1.0.0", package, signature);

  AppProcess app(home, {.executable = installed});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  ASSERT_TRUE(open_about_view(app, "first-start")) << app.errors();
  ASSERT_TRUE(eventually(
      [&] { return site.manifest_requests() >= 1 && update_status(app) == "current"; }, 30s))
      << update_status(app);

  const auto untouched = [&](const std::string& why) {
    EXPECT_EQ(read_file(installed), old_program) << why;
    EXPECT_EQ(folder_names(bin), std::vector<std::string>{"velmora-downloader"}) << why;
  };

  // Nothing newer: "current", no package fetched.
  for (const char* offered : {"0.9.0", "1.0.0"}) {
    SCOPED_TRACE(offered);
    site.offer(offered, package, signature);
    ASSERT_TRUE(press_update_button(app));
    ASSERT_TRUE(eventually(
        [&] { return site.manifest_requests() == 1 && update_status(app) == "current"; }, 30s))
        << update_status(app);
    EXPECT_NE(status_line(app).find("1.0.0"), std::string::npos) << status_line(app);
    EXPECT_EQ(site.package_requests(), 0u);
    untouched(offered);
  }

  // Offered as 1.0.1 but not what was signed: ready (the offer is real),
  // then the install refuses it.
  struct Bad {
    const char* name;
    const std::string& package;
    const std::string& signature;
    const char* reason;  // what the updater answers when asked again
  };
  const Bad bad_offers[] = {
      {"tampered-package", tampered, signature, "does not match its signature"},
      {"wrong-key-id", package, by_other_key, "signed with another key"},
      {"comment-naming-another-version", package, for_old_version, "is for version 1.0.0"},
  };
  for (const auto& bad : bad_offers) {
    SCOPED_TRACE(bad.name);
    site.offer("1.0.1", bad.package, bad.signature);
    ASSERT_TRUE(press_update_button(app));
    ASSERT_TRUE(eventually([&] { return update_status(app) == "ready"; }, 30s))
        << update_status(app);
    EXPECT_NE(status_line(app).find("1.0.1"), std::string::npos) << status_line(app);
    ASSERT_TRUE(press_update_button(app));
    ASSERT_TRUE(eventually([&] { return update_status(app) == "error"; }, 60s))
        << update_status(app) << app.errors();
    EXPECT_TRUE(app.snapshot(screenshot_dir() / ("update-" + std::string(bad.name) + "-error.png"))
                    .value("ok", false));
    untouched(bad.name);
    // Asked once more, the shell names the check that refused the package.
    const auto again = app.eval(
        "try { await __VELMORA__.invoke('updater:download'); return 'downloaded'; }"
        "catch (error) { return String(error?.message ?? error); }");
    EXPECT_NE(again.value("value", std::string()).find(bad.reason), std::string::npos)
        << again.dump();
  }

  // The real one: ready, restart, and the new program runs at the same path.
  site.offer("1.0.1", package, signature);
  ASSERT_TRUE(press_update_button(app));
  ASSERT_TRUE(eventually([&] { return update_status(app) == "ready"; }, 30s)) << update_status(app);
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "update-ready.png").value("ok", false));
  const auto pid = app.pid();
  const std::string next_program = read_file(build::update_next_program());
  ASSERT_TRUE(press_update_button(app));
  // The new file is in place, and its first start has marked its trial:
  // the old program is gone, so the control socket is the new one's.
  ASSERT_TRUE(eventually(
      [&] {
        return read_file(installed) == next_program &&
               read_file(trial_marker(installed)) != "installed\n";
      },
      120s))
      << app.errors();
  app.disconnect();
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  EXPECT_EQ(app.state()["pid"], pid);
  // The relaunch released the bus name through the connection it kept.
  EXPECT_EQ(app.errors().find("CRITICAL"), std::string::npos) << app.errors();
  EXPECT_EQ(read_file(previous_executable(installed)), old_program);
  ASSERT_TRUE(open_about_view(app, "after-update")) << app.errors();
  EXPECT_TRUE(eventually(
      [&] {
        return page_text(app, "document.querySelector('[data-testid=about-version]')?.innerText")
                   .find("1.0.1") != std::string::npos;
      },
      20s))
      << page_text(app, "document.querySelector('[data-testid=about-version]')?.innerText");
  // Reaching the page ends the new program's trial.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(trial_marker(installed)); }, 20s));
  EXPECT_TRUE(
      app.snapshot(screenshot_dir() / "update-installed-about-1.0.1.png").value("ok", false));
}

#else

TEST(E2eUpdate, NeedsTheUpdateTestBuilds) {
  FAIL() << "The update test builds are missing: configuring made no test identity (openssl and "
            "minisign are needed; scripts/install-deps installs them)";
}

#endif

}  // namespace
}  // namespace velmora::testkit
