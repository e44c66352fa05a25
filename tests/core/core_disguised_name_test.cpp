// A name that an address or a server offers is the name of three things that
// must agree: the one the dialog shows (the probe's), the record's (the rows,
// the notices) and the file's on disk. A bidirectional control in it shows
// "invoice<U+202E>gpj.exe" as "invoiceexe.jpg" while an .exe is saved; a line
// separator breaks it over lines. Each road in ends in one plain name.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/transfer/probe.hpp"
#include "tests/core/core_test_fixture.hpp"
#include "tests/support/test_body.hpp"
#include "types/download.hpp"

namespace velmora::testkit {
namespace {

using CoreDisguisedNameTest = CoreFixture;

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST_F(CoreDisguisedNameTest, ANameThatWouldShowAnotherIsShownStoredAndSavedAlike) {
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> disposition;
    std::string expected;
  };
  const Case cases[] = {
      {"right-to-left override in the address", "/a/invoice%E2%80%AEgpj.exe", std::nullopt,
       "invoice_gpj.exe"},
      {"right-to-left override in Content-Disposition", "/b/get",
       "attachment; filename*=UTF-8''invoice%E2%80%AEgpj.exe", "invoice_gpj.exe"},
      {"isolates in Content-Disposition", "/c/get",
       "attachment; filename*=UTF-8''%E2%81%A7photo%E2%81%A9.scr", "_photo_.scr"},
      {"line separator in the address", "/d/report%E2%80%A8v2.pdf", std::nullopt, "report_v2.pdf"},
      {"next line in Content-Disposition", "/e/get",
       "attachment; filename*=UTF-8''report%C2%85v2.pdf", "report_v2.pdf"},
      // Right-to-left text itself is a name like any other.
      {"arabic in Content-Disposition", "/f/get",
       "attachment; filename*=UTF-8''%D8%AA%D9%82%D8%B1%D9%8A%D8%B1.pdf",
       "\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.pdf"},
  };
  const Body body = Body::text("MZ not really a program");
  for (const Case& c : cases) {
    Resource resource{.body = body};
    if (c.disposition) resource.headers = {{"Content-Disposition", *c.disposition}};
    server_.serve(c.path, resource);
  }
  Core& core = start_core();

  // The page probes and hands the name back; the engine names the address
  // itself when nothing was probed.
  for (const bool page_probed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (page_probed ? ", probed by the page" : ", by the add"));
      const std::string url = server_.url(c.path);
      const std::filesystem::path folder =
          destination() / (page_probed ? "probed" : "added") / c.path.substr(1, 1);
      std::optional<ProbedInfo> probed;
      if (page_probed) {
        auto shown = probe_url(core.download_manager->client(), url);
        ASSERT_TRUE(shown.ok()) << core_error_message(shown.error());
        EXPECT_EQ(shown->filename, c.expected);
        probed = ProbedInfo{.filename = shown->filename};
      }

      auto added = core.add_download(url, folder, nil_uuid(), std::nullopt, std::nullopt, true,
                                     std::nullopt, probed);
      ASSERT_TRUE(added.ok()) << core_error_message(added.error());
      EXPECT_EQ(added->filename, c.expected);
      ASSERT_TRUE(events_->wait_for_status(added->id, DownloadStatus::Completed)) << logs_.dump();
      ASSERT_TRUE(wait_thread_end(added->id));

      EXPECT_EQ(stored(added->id).filename, c.expected);
      EXPECT_EQ(names_in(folder), std::vector<std::string>{c.expected});
      EXPECT_EQ(file_sha256_hex(folder / c.expected), body.sha256_hex());
    }
  }
}

}  // namespace
}  // namespace velmora::testkit
