#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <variant>

#include "apps/desktop/server/ws_messages.hpp"
#include "tests/apps/desktop/commands/command_fixture.hpp"
#include "tests/support/build_locations.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;

const std::string kDefaultQueue = "00000000-0000-0000-0000-000000000000";

class DownloadCommands : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    start_core();
    // Streaming downloads go to the settings' folder: keep it in the test's.
    Settings settings = core_->current_settings();
    settings.default_download_path = destination().string();
    ASSERT_TRUE(core_->apply_settings(settings));
  }

  json add(const std::string& url, json extra = json::object()) {
    json args = {
        {"url", url}, {"destination", destination().string()}, {"queue_id", kDefaultQueue}};
    args.update(extra);
    return ok("add_download", args);
  }

  Uuid id_of(const json& record) { return *parse_uuid(record.at("id").get<std::string>()); }

  // The record DownloadAdded announced for `id`, as the page and, through
  // the /ws stream, the browser extension see it.
  std::optional<Download> added_record(const Uuid& id) {
    for (const CoreEvent& event : events_->all()) {
      const auto* added = std::get_if<events::DownloadAdded>(&event);
      if (added != nullptr && added->download.id == id) return added->download;
    }
    return std::nullopt;
  }

  std::size_t updated_events(const Uuid& id) {
    std::size_t count = 0;
    for (const CoreEvent& event : events_->all()) {
      const auto* updated = std::get_if<events::DownloadUpdated>(&event);
      count += updated != nullptr && updated->download.id == id;
    }
    return count;
  }
};

TEST_F(DownloadCommands, AddLaysTheProbedValuesOverTheRecordBeforeItStarts) {
  server_.serve("/files/data.bin", {.body = Body::generated(4096)});
  const std::string final_url = server_.url("/files/data.bin?final");
  const json record = add(
      server_.url("/files/data.bin"),
      {{"probed_info", {{"filename", "chosen.bin"}, {"size", 4096}, {"final_url", final_url}}}});
  const Uuid id = id_of(record);
  EXPECT_EQ(record.at("filename"), "chosen.bin");
  EXPECT_EQ(record.at("size"), 4096);
  EXPECT_EQ(record.at("final_url"), final_url);
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed));
  EXPECT_TRUE(std::filesystem::exists(destination() / "chosen.bin"));
  EXPECT_FALSE(std::filesystem::exists(destination() / "data.bin"));
  // Announced as saved: the name the dialog shows, not the address's.
  const std::optional<Download> announced = added_record(id);
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->filename, "chosen.bin");
  EXPECT_EQ(announced->size, 4096u);
  EXPECT_EQ(announced->final_url, final_url);
  const auto message = ws_message_for(CoreEvent{events::DownloadAdded{*announced}});
  ASSERT_TRUE(message);
  EXPECT_EQ(json::parse(*message).at("message"), "chosen.bin");
  EXPECT_TRUE(
      logs_.contains("[add_download] URL=" + server_.url("/files/data.bin") + " start_later=None"));
}

TEST_F(DownloadCommands, ProbedNamesAreMadeSafeAndFreeAndStartLaterLeavesItQueued) {
  server_.serve("/a.bin", {.body = Body::generated(10)});
  const json first = add(server_.url("/a.bin"), {{"start_later", true}});
  EXPECT_EQ(first.at("status"), "queued");
  // Taken by the first record: a free variant instead.
  const json second =
      add(server_.url("/a.bin"), {{"start_later", true}, {"probed_info", {{"filename", "a.bin"}}}});
  EXPECT_EQ(second.at("filename"), "a (1).bin");
  // Nothing usable is left of ".."; the engine's name stays and nothing is saved.
  const json third =
      add(server_.url("/a.bin"), {{"start_later", true}, {"probed_info", {{"filename", ".."}}}});
  EXPECT_EQ(third.at("filename"), "a (2).bin");
  EXPECT_EQ(updated_events(id_of(third)), 0u);
  EXPECT_EQ(added_record(id_of(second))->filename, "a (1).bin");
  // The size alone is saved and announced with the record.
  const json fourth =
      add(server_.url("/a.bin"), {{"start_later", true}, {"probed_info", {{"size", 10}}}});
  EXPECT_EQ(stored(id_of(fourth)).size, 10u);
  EXPECT_EQ(added_record(id_of(fourth))->size, 10u);
  EXPECT_EQ(updated_events(id_of(fourth)), 0u);
  EXPECT_EQ(stored(id_of(first)).status, DownloadStatus::Queued);
  EXPECT_TRUE(logs_.contains("start_later=Some(true)"));
}

// The name the dialog and the batch review show is the engine's answer for
// the names they would send; the add then saves exactly that: a browser's
// path, a name of nothing, leading dots, a name the folder (or the batch)
// already holds. The page's tests read the same table.
TEST_F(DownloadCommands, TheNameAnsweredBeforeAnAddIsTheNameItSaves) {
  std::ifstream file(testkit::build::saved_name_cases());
  ASSERT_TRUE(file.is_open()) << testkit::build::saved_name_cases();
  const json table = json::parse(file);
  for (const json& held : table.at("folder_holds")) {
    std::ofstream(destination() / held.get<std::string>()) << "there";
  }
  ASSERT_FALSE(table.at("cases").empty());
  for (const json& c : table.at("cases")) {
    SCOPED_TRACE(c.at("label").get<std::string>());
    const json answers =
        ok("saved_file_names", {{"files", c.at("files")}, {"destination", destination().string()}});
    ASSERT_EQ(answers, c.at("answers"));

    // Added as the page adds them: each name sent as answered, the files
    // asked about alone left out.
    json entries = json::array();
    std::vector<std::string> saved_as;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (c.at("files")[i].value("alone", false)) continue;
      entries.push_back({{"url", c.at("files")[i].at("url")},
                         {"probed_info", {{"filename", answers[i].at("name")}}}});
      saved_as.push_back(answers[i].at("saved_as"));
    }
    std::vector<json> records;
    if (entries.size() == 1) {
      records.push_back(add(entries[0].at("url"), {{"start_later", true},
                                                   {"probed_info", entries[0].at("probed_info")}}));
    } else {
      for (const json& record : ok("add_downloads_batch", {{"downloads", entries},
                                                           {"destination", destination().string()},
                                                           {"queue_id", kDefaultQueue}})) {
        records.push_back(record);
      }
    }
    std::vector<std::string> stored_names;
    for (const json& record : records) {
      stored_names.push_back(stored(id_of(record)).filename);
      ok("delete_download", {{"id", record.at("id")}, {"delete_file", false}});
    }
    EXPECT_EQ(stored_names, saved_as);
  }
}

TEST_F(DownloadCommands, AddRefusesBadIdentifiersAndAddressesAndLogsNoPassword) {
  EXPECT_EQ(error("add_download", {{"url", "http://a/f.zip"},
                                   {"destination", destination().string()},
                                   {"queue_id", "abcd"}}),
            "invalid length: expected length 32 for simple format, found 4");
  EXPECT_EQ(error("add_download", {{"url", "not a url"},
                                   {"destination", destination().string()},
                                   {"queue_id", kDefaultQueue}}),
            "Invalid URL: not a url");
  (void)error("add_download", {{"url", "http://user:secret@127.0.0.1:1/f.zip"},
                               {"destination", destination().string()},
                               {"queue_id", kDefaultQueue},
                               {"category_id", "bad"}});
  for (const LogEntry& entry : logs_.entries()) {
    EXPECT_EQ(entry.text.find("secret"), std::string::npos) << entry.text;
  }
}

TEST_F(DownloadCommands, StreamingAddressesGoToTheMediaRoadAndIgnoreTheQueueText) {
  server_.serve("/v/INDEX.M3U8", {.body = Body::text("#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
                                                     "#EXTINF:1.0,\nseg0.ts\n#EXT-X-ENDLIST\n")});
  // The folder is the dialog's, as for any address.
  const std::filesystem::path chosen = root_ / "chosen";
  const json record = ok("add_download", {{"url", server_.url("/v/INDEX.M3U8?token=1")},
                                          {"destination", chosen.string()},
                                          {"queue_id", "not-a-uuid"},
                                          {"start_later", true},
                                          {"probed_info", {{"filename", "../clip"}}}});
  EXPECT_EQ(record.at("queue_id"), kDefaultQueue);
  EXPECT_EQ(record.at("destination"), chosen.string());
  EXPECT_EQ(record.at("filename").get<std::string>().find('/'), std::string::npos);
}

TEST_F(DownloadCommands, BatchSkipsEntriesThatFailAndKeepsTheOrder) {
  server_.serve("/one.bin", {.body = Body::generated(10)});
  server_.serve("/three.bin", {.body = Body::generated(10)});
  const json answer =
      ok("add_downloads_batch",
         {{"downloads",
           json::array({json{{"url", server_.url("/one.bin")}}, json{{"url", "::bad::"}},
                        json::array({server_.url("/three.bin"), json{{"filename", "drei.bin"}}})})},
          {"destination", destination().string()},
          {"queue_id", kDefaultQueue}});
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0].at("filename"), "one.bin");
  EXPECT_EQ(answer[1].at("filename"), "drei.bin");
  EXPECT_EQ(stored(id_of(answer[0])).status, DownloadStatus::Queued);
  EXPECT_TRUE(logs_.contains("Failed to add download ::bad::: Invalid URL: ::bad::"));
  EXPECT_EQ(ok("add_downloads_batch", {{"downloads", json::array()},
                                       {"destination", destination().string()},
                                       {"queue_id", kDefaultQueue}}),
            json::array());
}

TEST_F(DownloadCommands, PauseAndCancelOfUnknownIdsAnswerNullResumeAnswersNotFound) {
  const std::string id = "936da01f-9abd-4d9d-80c7-02af85c822a8";
  EXPECT_EQ(ok("pause_download", {{"id", id}}), json(nullptr));
  EXPECT_EQ(ok("cancel_download", {{"id", id}}), json(nullptr));
  EXPECT_EQ(error("resume_download", {{"id", id}}), "Download not found: " + id);
  EXPECT_EQ(error("retry_download", {{"id", id}}), "Download not found: " + id);
}

TEST_F(DownloadCommands, RetryFromScratchDropsStalePartsAndKeepsSegmentsWithProgress) {
  server_.serve("/r.bin", {.body = Body::generated(8000)});
  const json record = add(server_.url("/r.bin"), {{"start_later", true}});
  const Uuid id = id_of(record);
  Download failed = stored(id);
  failed.status = DownloadStatus::Failed;
  failed.error = "Network error: gone";
  failed.segments = {Segment{0, 0, 3999, 0, false}, Segment{1, 4000, 7999, 0, false}};
  ASSERT_TRUE(core_->download_manager->pool()->save_download(failed));
  // A part of an earlier plan, which a from-scratch start must not resume.
  const auto cache = destination() / ".velmora-downloader-cache";
  std::filesystem::create_directories(cache);
  std::ofstream(cache / (uuid_text(id) + "_segment_0.part")) << std::string(200, 'Z');

  EXPECT_EQ(ok("retry_download", {{"id", uuid_text(id)}}), json(nullptr));
  EXPECT_TRUE(logs_.contains("Retrying download " + uuid_text(id) +
                             " from scratch (no existing progress)"));
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed));
  const Download done = stored(id);
  EXPECT_EQ(done.retry_count, 1u);
  EXPECT_EQ(done.error, std::nullopt);
  std::ifstream in(destination() / "r.bin", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, Body::generated(8000).bytes());
}

TEST_F(DownloadCommands, RetryWithProgressKeepsItsSegments) {
  server_.serve("/p.bin", {.body = Body::generated(2000)});
  const Uuid id = id_of(add(server_.url("/p.bin"), {{"start_later", true}}));
  Download failed = stored(id);
  failed.status = DownloadStatus::Failed;
  failed.segments = {Segment{0, 0, 999, 1000, true}, Segment{1, 1000, 1999, 0, false}};
  failed.downloaded = 1000;
  ASSERT_TRUE(core_->download_manager->pool()->save_download(failed));
  EXPECT_EQ(ok("retry_download", {{"id", uuid_text(id)}}), json(nullptr));
  EXPECT_TRUE(logs_.contains("Retrying download " + uuid_text(id) + " with existing segments (2)"));
}

TEST_F(DownloadCommands, ProbeLinksAnswersOneResultPerTextInOrder) {
  server_.serve("/p/file.zip", {.body = Body::generated(1234)});
  const json answer = ok("probe_links", {{"urls", json::array({"bare", server_.url("/p/file.zip"),
                                                               "http://127.0.0.1:1/closed.zip"})}});
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0], (json{{"url", "bare"},
                             {"final_url", nullptr},
                             {"filename", "unknown"},
                             {"size", nullptr},
                             {"content_type", nullptr},
                             {"resumable", false},
                             {"error", "Invalid URL"},
                             {"requires_auth", false}}));
  EXPECT_EQ(answer[1].at("filename"), "file.zip");
  EXPECT_EQ(answer[1].at("size"), 1234);
  EXPECT_EQ(answer[1].at("resumable"), true);
  EXPECT_TRUE(answer[1].at("error").is_null());
  EXPECT_EQ(answer[2].at("filename"), "unknown");
  EXPECT_TRUE(answer[2].at("error").get<std::string>().starts_with("Network error: "));
  EXPECT_EQ(ok("probe_links", {{"urls", json::array()}}), json::array());
}

// A missing file is no file of 0 bytes: the dialog must show the failure.
TEST_F(DownloadCommands, ProbeLinksReportsAnAddressTheServerRefuses) {
  server_.serve("/p/gone.zip", {.answers = {{.status = 404, .body = "not here"}}});
  const json answer = ok("probe_links", {{"urls", json::array({server_.url("/p/gone.zip")})}});
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].at("error"), "Server error: 404 - Not Found");
  EXPECT_TRUE(answer[0].at("size").is_null());
  EXPECT_TRUE(answer[0].at("content_type").is_null());
  EXPECT_EQ(answer[0].at("filename"), "unknown");
}

// The page passes a browser hand-over's page with the probe and the add of a
// plain address; a stream added here goes without it, as before.
TEST_F(DownloadCommands, AHandedOverReferrerGoesWithTheProbeAndThePlainAddOnly) {
  const std::string page = "http://shop.example/item?id=7";
  server_.serve("/h/file.zip", {.body = Body::generated(4096)});
  server_.serve("/h/INDEX.M3U8", {.body = Body::text("#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
                                                     "#EXTINF:1.0,\nseg0.ts\n#EXT-X-ENDLIST\n")});
  const json probed =
      ok("probe_links", {{"urls", json::array({server_.url("/h/file.zip")})}, {"referrer", page}});
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_TRUE(probed[0].at("error").is_null()) << probed.dump();
  const std::size_t probe_requests = server_.requests_to("/h/file.zip").size();
  ASSERT_GT(probe_requests, 0u);

  const json record = add(server_.url("/h/file.zip"), {{"referrer", page}});
  EXPECT_FALSE(record.contains("referrer")) << record.dump();
  ASSERT_TRUE(events_->wait_for_status(id_of(record), DownloadStatus::Completed));
  const auto requests = server_.requests_to("/h/file.zip");
  EXPECT_GT(requests.size(), probe_requests);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Referer"), page) << request.method;
  }

  ok("add_download", {{"url", server_.url("/h/INDEX.M3U8")},
                      {"destination", destination().string()},
                      {"queue_id", kDefaultQueue},
                      {"start_later", true},
                      {"referrer", page}});
  const auto playlist = server_.requests_to("/h/INDEX.M3U8");
  ASSERT_FALSE(playlist.empty());
  for (const auto& request : playlist) EXPECT_EQ(request.header("Referer"), std::nullopt);
}

// A site that serves its files only with its cookie: the probe that carries
// the hand-over's Cookie sees the file (its size, no login asked), one
// without it is refused as a login would be.
TEST_F(DownloadCommands, AHandedOverCookieGoesWithTheProbe) {
  server_.serve(
      "/c/dl",
      {.body = Body::generated(4096),
       .headers = {{"Content-Disposition", "attachment; filename=\"quarterly-report-q3.bin\""}},
       .required_cookie = "session=s1"});
  const std::string url = server_.url("/c/dl?id=42");
  const json with = ok("probe_links", {{"urls", json::array({url})},
                                       {"referrer", "https://shop.example/"},
                                       {"cookies", "theme=dark; session=s1"}});
  ASSERT_EQ(with.size(), 1u);
  EXPECT_TRUE(with[0].at("error").is_null()) << with.dump();
  EXPECT_EQ(with[0].at("size"), 4096);
  EXPECT_EQ(with[0].at("requires_auth"), false);
  EXPECT_EQ(with[0].at("filename"), "quarterly-report-q3.bin");
  const json without = ok("probe_links", {{"urls", json::array({url})}});
  EXPECT_EQ(without[0].at("requires_auth"), true) << without.dump();
}

// "Download all links" on a site that needs its cookie: each entry of the
// batch keeps its own Cookie and the page's Referer on every request of its
// download, the name probe of an address without extension included.
TEST_F(DownloadCommands, BatchEntriesSendTheirCookieAndReferrerWithEveryRequest) {
  const std::string page = "http://shop.example/files.html";
  server_.serve("/c/a.bin", {.body = Body::generated(300'000, 1), .required_cookie = "session=a"});
  server_.serve("/c/b", {.body = Body::generated(5000, 2),
                         .headers = {{"Content-Disposition", "attachment; filename=\"b.bin\""}},
                         .required_cookie = "session=b"});
  server_.serve("/c/open.bin", {.body = Body::generated(100, 3)});
  const json answer =
      ok("add_downloads_batch",
         {{"downloads",
           json::array(
               {{{"url", server_.url("/c/a.bin")}, {"cookies", "session=a"}, {"referrer", page}},
                {{"url", server_.url("/c/b")}, {"cookies", "session=b"}, {"referrer", page}},
                {{"url", server_.url("/c/open.bin")}},
                json::array({server_.url("/c/open.bin"), nullptr})})},
          {"destination", destination().string()},
          {"queue_id", kDefaultQueue},
          {"start_immediately", true}});
  ASSERT_EQ(answer.size(), 4u) << answer.dump();
  EXPECT_EQ(answer[1].at("filename"), "b.bin");
  for (const json& record : answer) {
    ASSERT_TRUE(events_->wait_for_status(id_of(record), DownloadStatus::Completed))
        << record.dump();
  }
  for (const char* path : {"/c/a.bin", "/c/b"}) {
    const auto requests = server_.requests_to(path);
    ASSERT_FALSE(requests.empty()) << path;
    for (const auto& request : requests) {
      EXPECT_EQ(request.header("Cookie"), std::string("session=") + path[3]) << path;
      EXPECT_EQ(request.header("Referer"), page) << path << " " << request.method;
    }
  }
  for (const auto& request : server_.requests_to("/c/open.bin")) {
    EXPECT_EQ(request.header("Cookie"), std::nullopt);
    EXPECT_EQ(request.header("Referer"), std::nullopt);
  }
}

// A referrer or cookies that could not go out as a header, and an address,
// a file name or a page title with a control character, are refused before
// anything is stored, on the plain and the streaming road, naming the member.
TEST_F(DownloadCommands, ControlCharactersInHandedOverTextsAreRefusedBeforeAnythingIsStored) {
  struct Bad {
    const char* name;
    std::string text;
    const char* code;
  };
  const Bad bads[] = {
      {"CR", "\r", "000D"},    {"LF", "\n", "000A"},  {"NUL", std::string(1, '\0'), "0000"},
      {"DEL", "\x7f", "007F"}, {"BEL", "\a", "0007"}, {"TAB", "\t", "0009"},
      {"US", "\x1f", "001F"}};
  const json plain = {{"url", "http://127.0.0.1:1/f.zip"},
                      {"destination", destination().string()},
                      {"queue_id", kDefaultQueue},
                      {"start_later", true}};
  const json stream = {
      {"master_url", "http://127.0.0.1:1/v.m3u8"}, {"protocol", "hls"}, {"start_later", true}};
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.name);
    const std::string value = "https://r.test/a" + bad.text + "b";
    for (const auto& [command, base] :
         {std::pair{"add_download", plain}, std::pair{"start_media_download", stream}}) {
      SCOPED_TRACE(command);
      json with_referrer = base;
      with_referrer["referrer"] = value;
      EXPECT_EQ(error(command, with_referrer),
                fmt::format("Invalid referrer: control character U+{} is not allowed", bad.code));
      json with_cookies = base;
      with_cookies["cookies"] = "a=1" + bad.text + "b=2";
      EXPECT_EQ(error(command, with_cookies),
                fmt::format("Invalid cookies: control character U+{} is not allowed", bad.code));
    }
    // A batch: a bad link refuses the whole call, good links before it
    // included; a probe goes nowhere with them.
    const json good_link = {{"url", "http://127.0.0.1:1/a.zip"}, {"cookies", "a=1"}};
    const json batch = {{"destination", destination().string()}, {"queue_id", kDefaultQueue}};
    json batch_referrer = batch;
    batch_referrer["downloads"] = {good_link,
                                   {{"url", "http://127.0.0.1:1/b.zip"}, {"referrer", value}}};
    EXPECT_EQ(error("add_downloads_batch", batch_referrer),
              fmt::format("Invalid referrer: control character U+{} is not allowed", bad.code));
    json batch_cookies = batch;
    batch_cookies["downloads"] = {
        good_link, {{"url", "http://127.0.0.1:1/b.zip"}, {"cookies", "a=1" + bad.text}}};
    EXPECT_EQ(error("add_downloads_batch", batch_cookies),
              fmt::format("Invalid cookies: control character U+{} is not allowed", bad.code));
    EXPECT_EQ(error("probe_links", {{"urls", {"http://127.0.0.1:1/a.zip"}}, {"referrer", value}}),
              fmt::format("Invalid referrer: control character U+{} is not allowed", bad.code));
    EXPECT_EQ(error("probe_links",
                    {{"urls", {"http://127.0.0.1:1/a.zip"}}, {"cookies", "a=1" + bad.text}}),
              fmt::format("Invalid cookies: control character U+{} is not allowed", bad.code));
    auto refused = [&](const char* member) {
      return fmt::format("Invalid {}: control character U+{} is not allowed", member, bad.code);
    };
    const std::string address = "http://127.0.0.1:1/a" + bad.text + "b.zip";
    json plain_url = plain;
    plain_url["url"] = address;
    EXPECT_EQ(error("add_download", plain_url), refused("url"));
    json batch_url = batch;
    batch_url["downloads"] = {good_link, {{"url", address}}};
    EXPECT_EQ(error("add_downloads_batch", batch_url), refused("url"));
    EXPECT_EQ(error("probe_links", {{"urls", {"http://127.0.0.1:1/a.zip", address}}}),
              refused("urls"));
    for (const char* member : {"master_url", "filename", "page_title"}) {
      json named = stream;
      named[member] = std::string(member) == "master_url"
                          ? "http://127.0.0.1:1/v" + bad.text + ".m3u8"
                          : "a" + bad.text + "b.mp4";
      EXPECT_EQ(error("start_media_download", named), refused(member)) << member;
    }
  }
  EXPECT_TRUE(core_->download_manager->pool()->get_all_downloads()->empty());
}

// The new-download dialog shows a stream's name and sends it with either
// command: the file is saved under that name, made free in the folder as
// any name is, also when it reads like a placeholder and after a restart.
// The dialog proposes the name its address gives ("hlsa.mp4") when it has
// no other.
TEST_F(DownloadCommands, AStreamIsSavedUnderTheNameItsDialogShowed) {
  const std::filesystem::path made = root_ / "hlsa";
  std::filesystem::create_directories(made);
  ASSERT_EQ(std::system(("cd '" + made.string() +
                         "' && ffmpeg -nostdin -v error -f lavfi -i "
                         "testsrc2=size=160x90:rate=10:duration=1 -c:v mpeg2video -g 5 -f hls "
                         "-hls_time 0.5 -hls_list_size 0 master.m3u8")
                            .c_str()),
            0);
  for (const auto& entry : std::filesystem::directory_iterator(made)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    server_.serve("/hlsa/" + entry.path().filename().string(), {.body = Body::text(bytes.str())});
  }
  const std::string master = server_.url("/hlsa/master.m3u8");
  struct Case {
    const char* command;
    json args;
    std::string saved;
  };
  const Case cases[] = {
      {"start_media_download",
       {{"master_url", master}, {"protocol", "hls"}, {"filename", "video.mp4"}},
       "video.mp4"},
      {"add_download",
       {{"url", master},
        {"destination", destination().string()},
        {"queue_id", kDefaultQueue},
        {"probed_info", {{"filename", "video.mp4"}}}},
       "video (1).mp4"},
      {"add_download",
       {{"url", master},
        {"destination", destination().string()},
        {"queue_id", kDefaultQueue},
        {"probed_info", {{"filename", "hlsa.mp4"}}}},
       "hlsa.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    // Queued first, then resumed: the restart keeps the name too.
    json args = c.args;
    args["start_later"] = true;
    const Uuid id = id_of(ok(c.command, args));
    EXPECT_EQ(stored(id).filename, c.saved);
    ok("resume_download", {{"id", uuid_text(id)}});
    ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed));
    EXPECT_EQ(stored(id).filename, c.saved);
    EXPECT_TRUE(std::filesystem::exists(destination() / c.saved));
  }
}

TEST_F(DownloadCommands, StartMediaDownloadChecksTheProtocolAfterItsLogLine) {
  for (const char* protocol : {"HLS", "direct", " hls"}) {
    EXPECT_EQ(
        error("start_media_download", {{"master_url", "http://a/x.m3u8"}, {"protocol", protocol}}),
        std::string("Unsupported media protocol: ") + protocol);
  }
  EXPECT_TRUE(
      logs_.contains("[start_media_download] protocol=direct variant=None start_later=None"));
  EXPECT_TRUE(core_->download_manager->pool()->get_all_downloads()->empty());
}

// The stream dialog's folder, queue and category are the ones used, by
// either command the page sends a stream through; a stream without them
// goes to the settings' folder and the default queue as before.
TEST_F(DownloadCommands, AStreamTakesTheFolderQueueAndCategoryItWasGiven) {
  const std::string playlist =
      "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg0.ts\n#EXT-X-ENDLIST\n";
  server_.serve("/m/seg0.ts", {.body = Body::generated(1000)});
  server_.serve("/m/index.m3u8", {.body = Body::text(playlist)});
  const std::string queue = ok("create_queue", {{"name", "Night"}, {"options", json::object()}})
                                .at("id")
                                .get<std::string>();
  const std::string category = "11111111-2222-4333-8444-555555555555";
  const std::filesystem::path videos = root_ / "Videos";
  struct Case {
    const char* command;
    json args;
    std::filesystem::path folder;
    std::string queue;
    json category;
  };
  const Case cases[] = {
      {"start_media_download",
       {{"master_url", server_.url("/m/index.m3u8")},
        {"protocol", "hls"},
        {"filename", "dialog.mp4"},
        {"destination", videos.string()},
        {"queue_id", queue},
        {"category_id", category}},
       videos,
       queue,
       category},
      {"add_download",
       {{"url", server_.url("/m/index.m3u8")},
        {"destination", videos.string()},
        {"queue_id", queue},
        {"category_id", category}},
       videos,
       queue,
       category},
      {"start_media_download",
       {{"master_url", server_.url("/m/index.m3u8")}, {"protocol", "hls"}},
       destination(),
       kDefaultQueue,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    const json record = ok(c.command, c.args);
    const Uuid id = id_of(record);
    EXPECT_EQ(record.at("destination"), c.folder.string());
    EXPECT_EQ(record.at("queue_id"), c.queue);
    EXPECT_EQ(record.at("category_id"), c.category);
    ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed));
    const auto stored = core_->download_manager->pool()->get_download(id);
    ASSERT_TRUE(stored.ok() && stored.value());
    EXPECT_EQ(stored.value()->destination, c.folder);
    EXPECT_EQ(stored.value()->queue_id, *parse_uuid(c.queue));
    EXPECT_TRUE(std::filesystem::exists(c.folder / stored.value()->filename));
  }
}

TEST_F(DownloadCommands, ASecondMediaStartOfARunningJobAnswersTheStoredRecord) {
  server_.serve("/m/seg0.ts",
                {.body = Body::generated(1000),
                 .stall = Stall{.after_bytes = 10, .duration = std::chrono::milliseconds(0)}});
  server_.serve("/m/index.m3u8", {.body = Body::text("#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
                                                     "#EXTINF:1.0,\nseg0.ts\n#EXT-X-ENDLIST\n")});
  const json first = ok("start_media_download", {{"master_url", server_.url("/m/index.m3u8")},
                                                 {"protocol", "hls"},
                                                 {"filename", "a/b:clip"},
                                                 {"variant_index", 0}});
  const Uuid id = id_of(first);
  EXPECT_EQ(first.at("filename").get<std::string>().find('/'), std::string::npos);
  ASSERT_TRUE(server_.wait_for_stalls(1));
  EXPECT_EQ(ok("retry_download", {{"id", uuid_text(id)}}), json(nullptr));
  EXPECT_EQ(core_->download_manager->pool()->get_all_downloads()->size(), 1u);
  EXPECT_TRUE(
      logs_.contains("[start_media_download] protocol=hls variant=Some(0) start_later=None"));
  EXPECT_EQ(ok("cancel_download", {{"id", uuid_text(id)}}), json(nullptr));
  server_.release_stalls();
}

}  // namespace
}  // namespace velmora::testkit
