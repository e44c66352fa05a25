// A name that an address or a server offers is the name of three things that
// must agree: the one the dialog shows (the probe's), the record's (the rows,
// the notices) and the file's on disk. A bidirectional control in it shows
// "invoice<U+202E>gpj.exe" as "invoiceexe.jpg" while an .exe is saved; a line
// separator breaks it over lines. Each road in ends in one plain name.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/transfer/part_files.hpp"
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
      // Many servers send a name in another script as raw UTF-8 in
      // "filename=", as browsers take it; it is cleaned like any other.
      {"raw UTF-8 arabic in Content-Disposition", "/g/get",
       "attachment; filename=\"\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.pdf\"",
       "\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.pdf"},
      {"raw UTF-8 right-to-left override in Content-Disposition", "/h/get",
       "attachment; filename=\"invoice\xE2\x80\xAEgpj.exe\"", "invoice_gpj.exe"},
      // Bytes that are no UTF-8 (Latin-1 here) name nothing: the address does.
      {"Latin-1 in Content-Disposition", "/i/get", "attachment; filename=\"caf\xE9.pdf\"", "get"},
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

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records an earlier version stored under names that show another name, as
// the next start finds them (one interrupted mid-transfer): the engine's list
// shows them cleaned, and a resume goes on from their partial data to the
// file under the cleaned name, asking the server for the rest only.
TEST_F(CoreDisguisedNameTest, NamesStoredBeforeTheRulesAreCleanedAtStartAndResumedFromTheirParts) {
  struct Case {
    const char* name;
    std::string stored;
    std::string path;
    DownloadStatus status;
    std::string expected;
  };
  const Case cases[] = {
      {"right-to-left override", "old\xE2\x80\xAEgpj.exe", "/a/old.exe", DownloadStatus::Paused,
       "old_gpj.exe"},
      {"line separator, interrupted", "report\xE2\x80\xA8v2.pdf", "/b/report.pdf",
       DownloadStatus::Downloading, "report_v2.pdf"},
      {"next line", "notes\xC2\x85v1.txt", "/c/notes.txt", DownloadStatus::Failed, "notes_v1.txt"},
      {"empty, named after the address", "", "/d/fallback.bin", DownloadStatus::Paused,
       "fallback.bin"},
      {"cleaned name taken on disk", "clash\xE2\x80\xAE.bin", "/e/clash.bin",
       DownloadStatus::Paused, "clash_ (1).bin"},
      {"a clean name stays", "plain name.bin", "/f/plain.bin", DownloadStatus::Paused,
       "plain name.bin"},
  };
  constexpr std::uint64_t kHad = 100'000;
  const auto folder_of = [&](const Case& c) { return destination() / c.path.substr(1, 1); };
  std::vector<Body> bodies;
  std::vector<Uuid> ids;
  {
    auto store = open_store();
    ASSERT_TRUE(store);
    int age = 0;
    for (const Case& c : cases) {
      const Body& body = bodies.emplace_back(Body::generated(256 * 1024, bodies.size() + 1));
      server_.serve(c.path, {.body = body});
      Download record = new_download(server_.url(c.path), folder_of(c), nil_uuid());
      record.filename = c.stored;
      record.status = c.status;
      record.size = body.size();
      record.downloaded = kHad;
      record.segments = {
          Segment{.index = 0, .start = 0, .end = body.size() - 1, .downloaded = kHad}};
      record.created_at = utc_now() - std::chrono::seconds(++age);
      ASSERT_TRUE(store->save_download(record).ok());
      write_file(part_file_path(app_scratch(), record.id, 0), body.slice(0, kHad));
      ids.push_back(record.id);
    }
  }
  write_file(destination() / "e" / "clash_.bin", "the user's own file");
  // A finished one: its file moves to the cleaned name with it.
  Download finished = new_download(server_.url("/g/photo.exe"), destination() / "g", nil_uuid());
  finished.filename = "photo\xE2\x81\xA7gpj.exe";
  finished.status = DownloadStatus::Completed;
  // A merge that placed its file under the old name just before a crash
  // (the file is its first part, and its hidden merge name, too): the file
  // moves with the name, and the resume finds only the completion left.
  const Body placed_body = Body::generated(64 * 1024, 99);
  server_.serve("/h/placed.bin", {.body = placed_body});
  Download placed = new_download(server_.url("/h/placed.bin"), destination() / "h", nil_uuid());
  placed.filename = "placed\xE2\x80\xAE.bin";
  placed.status = DownloadStatus::Downloading;
  placed.size = placed_body.size();
  placed.downloaded = placed_body.size();
  placed.segments = {Segment{.index = 0,
                             .start = 0,
                             .end = placed_body.size() - 1,
                             .downloaded = placed_body.size(),
                             .complete = true}};
  {
    auto store = open_store();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->save_download(finished).ok());
    ASSERT_TRUE(store->save_download(placed).ok());
  }
  write_file(destination() / "g" / finished.filename, "MZ finished");
  const std::filesystem::path placed_part = part_file_path(app_scratch(), placed.id, 0);
  write_file(placed_part, placed_body.bytes());
  std::filesystem::create_directories(destination() / "h");
  std::filesystem::create_hard_link(placed_part, merge_file_path(placed));
  std::filesystem::create_hard_link(placed_part, destination() / "h" / placed.filename);

  Core& core = start_core();

  auto listed = core.download_manager->pool()->get_all_downloads();
  ASSERT_TRUE(listed.ok());
  const auto listed_name = [&](const Uuid& id) {
    for (const Download& download : listed.value()) {
      if (download.id == id) return download.filename;
    }
    return std::string("(not listed)");
  };
  EXPECT_EQ(listed_name(finished.id), "photo_gpj.exe");
  EXPECT_EQ(names_in(destination() / "g"), std::vector<std::string>{"photo_gpj.exe"});
  EXPECT_EQ(read_file(destination() / "g" / "photo_gpj.exe"), "MZ finished");

  EXPECT_EQ(listed_name(placed.id), "placed_.bin");
  ASSERT_TRUE(core.resume_download(placed.id).ok());
  ASSERT_TRUE(events_->wait_for_status(placed.id, DownloadStatus::Completed)) << logs_.dump();
  ASSERT_TRUE(wait_thread_end(placed.id));
  EXPECT_EQ(names_in(destination() / "h"), std::vector<std::string>{"placed_.bin"});
  EXPECT_EQ(file_sha256_hex(destination() / "h" / "placed_.bin"), placed_body.sha256_hex());
  EXPECT_EQ(server_.body_bytes_sent("/h/placed.bin"), 0u);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed_name(ids[i]), c.expected);

    ASSERT_TRUE(core.resume_download(ids[i]).ok());
    ASSERT_TRUE(events_->wait_for_status(ids[i], DownloadStatus::Completed)) << logs_.dump();
    ASSERT_TRUE(wait_thread_end(ids[i]));

    EXPECT_EQ(stored(ids[i]).filename, c.expected);
    EXPECT_EQ(file_sha256_hex(folder_of(c) / c.expected), bodies[i].sha256_hex());
    if (!c.stored.empty() && c.stored != c.expected) {
      EXPECT_FALSE(std::filesystem::exists(folder_of(c) / c.stored));
    }
    // The partial data was kept: only the rest was asked for and served.
    EXPECT_EQ(server_.body_bytes_sent(c.path), bodies[i].size() - kHad);
    const auto gets = server_.requests_to(c.path);
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets.back().header("Range"), fmt::format("bytes={}-{}", kHad, bodies[i].size() - 1));
  }
  EXPECT_EQ(read_file(destination() / "e" / "clash_.bin"), "the user's own file");
}

}  // namespace
}  // namespace velmora::testkit
