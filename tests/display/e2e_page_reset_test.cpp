// A page that stopped on a broken stored record is mended by "Reset page
// data" without losing a download: the engine keeps all of them, paused ones
// with their parts, and the reloaded page lists them again.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/download_flow.hpp"
#include "tests/display/page_input.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int paused_count = 3;
constexpr int waiting_count = 17;

std::string big_path(int n) {
  return "/big/part-" + std::to_string(n) + ".bin";
}
std::string small_path(int n) {
  return "/small/file-" + std::to_string(n) + ".bin";
}

// Runs an engine command from the page; its answer, or null when refused.
json invoke(AppProcess& app, const std::string& name, const json& args) {
  const auto answer =
      app.eval("return await __VELMORA__.invoke(" + json(name).dump() + ", " + args.dump() + ");");
  return answer.value("ok", false) ? answer["value"] : json();
}

// The engine's downloads (get_downloads), empty when it does not answer.
json engine_downloads(AppProcess& app) {
  const auto list = invoke(app, "get_downloads", json::object());
  return list.is_array() ? list : json::array();
}

std::string status_of(const json& downloads, const std::string& id) {
  for (const auto& download : downloads) {
    if (download["id"] == id) return download["status"];
  }
  return "";
}

// Every file name the list shows, scrolled through from top to bottom (the
// list renders only the rows in view).
std::vector<std::string> listed_names(AppProcess& app) {
  const auto names = app.eval(
      "const list = document.querySelector('[data-download-list]');"
      "if (!list) return [];"
      "const seen = new Set();"
      "const frame = () => new Promise((r) => requestAnimationFrame(() => r()));"
      "for (let top = 0; ; top += list.clientHeight / 2) {"
      "  list.scrollTop = top; await frame(); await frame();"
      "  for (const n of list.querySelectorAll('[data-filename]')) seen.add(n.title);"
      "  if (top >= list.scrollHeight) break;"
      "}"
      "list.scrollTop = 0;"
      "return [...seen].sort();");
  return names.value("value", json::array()).get<std::vector<std::string>>();
}

TEST(E2ePauseResume, ResetPageDataAfterAPageErrorKeepsEveryDownloadAndItsParts) {
  TestServer server;
  std::vector<Body> bodies;
  for (int n = 0; n < paused_count; ++n) {
    bodies.push_back(Body::generated(3'000'000, 11 + n));
    // Every answer holds after its first 100 KB: the downloads stay mid-way.
    server.serve(big_path(n),
                 {.body = bodies.back(),
                  .bytes_per_second = 512'000,
                  .stall = Stall{.after_bytes = 100'000, .duration = 0ms, .attempts = 0}});
  }
  for (int n = 0; n < waiting_count; ++n) {
    server.serve(small_path(n), {.body = Body::generated(1000, 40 + n)});
  }

  TempHome home;
  give_download_folder(home);
  const auto folder = (home.path() / "Downloads").string();
  AppProcess app(home, {});
  ASSERT_TRUE(wait_main_view(app)) << app.errors();

  const std::string nil = "00000000-0000-0000-0000-000000000000";
  std::vector<std::string> paused_ids;
  for (int n = 0; n < paused_count; ++n) {
    const auto added =
        invoke(app, "add_download",
               {{"url", server.url(big_path(n))}, {"destination", folder}, {"queue_id", nil}});
    ASSERT_TRUE(added.is_object()) << app.errors();
    paused_ids.push_back(added["id"]);
  }
  for (int n = 0; n < waiting_count; ++n) {
    ASSERT_TRUE(invoke(app, "add_download",
                       {{"url", server.url(small_path(n))},
                        {"destination", folder},
                        {"queue_id", nil},
                        {"start_later", true}})
                    .is_object());
  }
  // Each big one holds bytes in its parts, then is paused.
  ASSERT_TRUE(server.wait_for_stalls(paused_count, 60s));
  for (const auto& id : paused_ids) invoke(app, "pause_download", {{"id", id}});
  ASSERT_TRUE(eventually(
      [&] {
        const auto list = engine_downloads(app);
        for (const auto& id : paused_ids) {
          if (status_of(list, id) != "paused") return false;
        }
        return true;
      },
      60s))
      << engine_downloads(app).dump();
  ASSERT_TRUE(server.wait_until_idle(60s));
  ASSERT_EQ(engine_downloads(app).size(), 20u);
  ASSERT_TRUE(eventually([&] { return listed_names(app).size() == 20; }, 30s));

  // A category whose name is not text stops the page at its first render.
  app.eval(
      "const id = '9b2f4c1e-0d3a-4e5f-8a6b-7c8d9e0f1a2b';"
      "localStorage.setItem('velmora-categories', JSON.stringify({state: {categories: [[id, "
      "{id, name: {broken: true}, icon: 'folder', color: '#000000', extensions: []}]], "
      "selectedCategoryId: null}, version: 0}));"
      "setTimeout(() => location.reload(), 0); return true;");
  const auto alert_text = [&] {
    const auto text = page_value(app, "document.querySelector('[role=alert]')?.textContent ?? ''");
    return text.is_string() ? text.get<std::string>() : std::string();
  };
  ASSERT_TRUE(eventually(
      [&] { return alert_text().find("Something went wrong") != std::string::npos; }, 60s))
      << alert_text() << app.errors();
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "page-error-view.png").value("ok", false));

  ASSERT_TRUE(click_button_text(app, "[role=alert]", "Reset page data"));
  ASSERT_TRUE(eventually(
      [&] { return page_value(app, "!!document.querySelector('[role=alertdialog]')") == true; },
      30s));
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "page-error-reset-confirm.png").value("ok", false));
  ASSERT_TRUE(click_button_text(app, "[role=alertdialog]", "Reset page data"));

  // The reloaded page lists all twenty from the engine, which still holds them.
  ASSERT_TRUE(wait_main_view(app)) << app.errors();
  ASSERT_TRUE(eventually([&] { return listed_names(app).size() == 20; }, 60s))
      << rows_text(app) << app.errors();
  const auto after = engine_downloads(app);
  ASSERT_EQ(after.size(), 20u);
  for (const auto& id : paused_ids) EXPECT_EQ(status_of(after, id), "paused");

  // A paused one goes on from its parts and completes byte-exact.
  server.modify(big_path(0), [](Resource& resource) {
    resource.bytes_per_second = 0;
    resource.stall.reset();
  });
  const std::string name = "part-0.bin";
  // The oldest downloads are at the end of the list: scrolled into view.
  ASSERT_TRUE(eventually(
      [&] {
        app.eval(
            "const list = document.querySelector('[data-download-list]');"
            "list.scrollTop = list.scrollHeight; return true;");
        return row_status(app, name) == "paused";
      },
      30s))
      << rows_text(app);
  ASSERT_TRUE(click_element(app, row_selector(name) + " [data-primary-action=resume]"))
      << rows_text(app);
  ASSERT_TRUE(wait_row_status(app, name, "completed", 90s)) << rows_text(app) << app.errors();
  EXPECT_EQ(file_sha256_hex(home.path() / "Downloads" / name), bodies[0].sha256_hex());
}

}  // namespace
}  // namespace velmora::testkit
