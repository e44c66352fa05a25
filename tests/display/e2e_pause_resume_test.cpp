// A throttled download paused and resumed from its row keeps the bytes it
// had: the resumed requests ask only for the rest, and the file is exact.
// A stream paused from its row shows, after a quit and a start, what it
// showed at the pause.

#include <chrono>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/download_flow.hpp"
#include "tests/display/page_input.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The byte range a GET asked for ("bytes=S-E"); nothing for a GET of the
// whole file.
std::optional<ByteRange> asked_range(const RecordedRequest& request) {
  const auto header = request.header("Range");
  std::smatch match;
  static const std::regex pattern(R"(bytes=(\d+)-(\d+))");
  if (!header || !std::regex_match(*header, match, pattern)) return std::nullopt;
  return ByteRange{std::stoull(match[1]), std::stoull(match[2])};
}

std::vector<RecordedRequest> gets(const std::vector<RecordedRequest>& requests) {
  std::vector<RecordedRequest> found;
  for (const auto& request : requests) {
    if (request.method == "GET") found.push_back(request);
  }
  return found;
}

TEST(E2ePauseResume, ARowPausedMidWayResumesWithRangesAndTheBytesStayExact) {
  TestServer server;
  const Body body = Body::generated(6'000'000, 7);
  // Throttled, and every answer holds after its first 200 KB: the download
  // stays mid-way however slowly the test gets to the pause button.
  server.serve("/big/stream.bin",
               {.body = body,
                .bytes_per_second = 256'000,
                .stall = Stall{.after_bytes = 200'000, .duration = 0ms, .attempts = 0}});

  TempHome home;
  give_download_folder(home);
  AppProcess app(home, {});
  ASSERT_TRUE(wait_main_view(app)) << app.errors();

  std::filesystem::path folder;
  ASSERT_TRUE(add_through_dialog(app, server.url("/big/stream.bin"), "stream.bin", folder));
  ASSERT_EQ(folder, home.path() / "Downloads" / "Velmora Downloader");
  const std::string name = "stream.bin";
  const std::string row = row_selector(name);
  const std::string sizes = "document.querySelector(" +
                            nlohmann::json(row + " [data-sizes]").dump() + ")?.textContent ?? ''";
  // Mid-way: the row shows bytes received, far from the whole.
  ASSERT_TRUE(wait_row_status(app, name, "downloading", 60s)) << rows_text(app) << app.errors();
  ASSERT_TRUE(server.wait_for_stalls(1, 60s));
  ASSERT_TRUE(eventually(
      [&] {
        const auto text = page_value(app, sizes);
        return text.is_string() && !text.get<std::string>().starts_with("0 B");
      },
      60s))
      << page_value(app, sizes).dump();

  ASSERT_TRUE(click_element(app, row + " [data-primary-action=pause]"));
  ASSERT_TRUE(wait_row_status(app, name, "paused", 60s)) << rows_text(app) << app.errors();
  EXPECT_TRUE(wait_toast(app, "Download paused"));
  // The transfers stop; the row keeps a part of the file.
  ASSERT_TRUE(server.wait_until_idle(60s));
  const auto paused_sizes = page_value(app, sizes).get<std::string>();
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(paused_sizes, parts, std::regex(R"((.+) / (.+))"))) << paused_sizes;
  EXPECT_NE(parts[1].str(), "0 B");
  EXPECT_NE(parts[1].str(), parts[2].str());
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "pause-resume-row-paused.png").value("ok", false));

  const std::size_t before_resume = server.request_count();
  std::set<std::uint64_t> first_starts;
  for (const auto& request : gets(server.requests())) {
    if (const auto range = asked_range(request)) first_starts.insert(range->start);
  }
  // The rest may come at once.
  server.modify("/big/stream.bin", [](Resource& resource) {
    resource.bytes_per_second = 0;
    resource.stall.reset();
  });
  ASSERT_TRUE(click_element(app, row + " [data-primary-action=resume]"));
  ASSERT_TRUE(wait_row_status(app, name, "completed", 90s)) << rows_text(app) << app.errors();
  EXPECT_EQ(file_sha256_hex(folder / name), body.sha256_hex());

  // The resumed requests continue where the segments stopped: ranged, at
  // least one from inside a segment, and together less than the file.
  const auto all = server.requests();
  const auto resumed =
      gets(std::vector<RecordedRequest>(all.begin() + static_cast<long>(before_resume), all.end()));
  ASSERT_FALSE(resumed.empty());
  std::uint64_t asked_again = 0;
  bool continued_inside = false;
  for (const auto& request : resumed) {
    const auto range = asked_range(request);
    ASSERT_TRUE(range) << request.header("Range").value_or("(no Range)");
    asked_again += range->end - range->start + 1;
    if (first_starts.count(range->start) == 0) continued_inside = true;
  }
  EXPECT_TRUE(continued_inside);
  EXPECT_LT(asked_again, body.size());
}

// The row of a stream paused mid-way shows, after the program quit and
// started again, the count and the total it showed at the pause, with its
// bar. The count was the last timed write's and the total was gone.
TEST(E2ePauseResume, APausedStreamShowsItsCountAndTotalAfterAQuitAndAStart) {
  TestServer server;
  std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  for (int i = 0; i < 3; ++i) {
    const std::string path = "/tv/seg" + std::to_string(i) + ".ts";
    // The third holds after 40 KB: the stream stays mid-way.
    server.serve(path, {.body = Body::generated(100'000, 60 + i),
                        .stall = i == 2 ? std::optional<Stall>(Stall{.after_bytes = 40'000})
                                        : std::nullopt});
    playlist += "#EXTINF:1.0,\nseg" + std::to_string(i) + ".ts\n";
  }
  server.serve("/tv/index.m3u8", {.body = Body::text(playlist + "#EXT-X-ENDLIST\n")});

  TempHome home;
  give_download_folder(home);
  const std::filesystem::path folder = home.path() / "Downloads" / "Velmora Downloader";
  std::string name;
  std::string paused_sizes;
  const auto sizes_of = [](const std::string& row) {
    return "document.querySelector(" + nlohmann::json(row + " [data-sizes]").dump() +
           ")?.textContent ?? ''";
  };
  {
    AppProcess first(home, {});
    ASSERT_TRUE(wait_main_view(first)) << first.errors();
    const auto added = first.eval(
        "return (await __VELMORA__.invoke('add_download', {url: " +
        nlohmann::json(server.url("/tv/index.m3u8")).dump() +
        ", destination: " + nlohmann::json(folder.string()).dump() +
        ", queue_id: '00000000-0000-0000-0000-000000000000', start_later: false})).filename;");
    ASSERT_TRUE(added.value("value", nlohmann::json()).is_string()) << added.dump();
    name = added["value"].get<std::string>();
    const std::string row = row_selector(name);
    ASSERT_TRUE(wait_row_status(first, name, "downloading", 60s)) << rows_text(first);
    ASSERT_TRUE(server.wait_for_stalls(1, 60s));
    // Two whole segments and 40 KB of the third, of about 300 KB.
    ASSERT_TRUE(eventually(
        [&] { return page_value(first, sizes_of(row)) == "234.38 KB / 292.97 KB"; }, 60s))
        << page_value(first, sizes_of(row)).dump();

    ASSERT_TRUE(click_element(first, row + " [data-primary-action=pause]"));
    ASSERT_TRUE(wait_row_status(first, name, "paused", 60s)) << rows_text(first);
    ASSERT_TRUE(server.wait_until_idle(60s));
    paused_sizes = page_value(first, sizes_of(row)).get<std::string>();
    first.eval("__VELMORA__.invoke('process:exit', {code: 0}); return true;");
    ASSERT_EQ(first.wait_exit(10s), 0) << first.errors();
  }
  server.release_stalls();

  AppProcess second(home, {});
  ASSERT_TRUE(wait_main_view(second)) << second.errors();
  const std::string row = row_selector(name);
  ASSERT_TRUE(wait_row_status(second, name, "paused", 30s)) << rows_text(second);
  const auto shown = page_value(second, sizes_of(row));
  std::printf("paused stream: \"%s\" before the quit, %s after the start\n", paused_sizes.c_str(),
              shown.dump().c_str());
  EXPECT_EQ(shown, paused_sizes);
  EXPECT_EQ(page_value(second, "document.querySelector(" +
                                   nlohmann::json(row + " [data-progress=determinate]").dump() +
                                   ") !== null"),
            true);
  EXPECT_TRUE(
      second.snapshot(screenshot_dir() / "paused-stream-after-restart.png").value("ok", false));
}

}  // namespace
}  // namespace velmora::testkit
