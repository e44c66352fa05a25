#include "types/settings.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

using nlohmann::json;

// The eleven keys without a default.
json required_keys() {
  return json::parse(R"({
    "default_download_path": "/d", "max_concurrent_downloads": 4, "default_segments": 8,
    "theme": "system", "dev_mode": false, "minimize_to_tray": true, "start_on_boot": false,
    "browser_integration_port": 7899, "remember_last_path": true, "max_retries": 5,
    "retry_delay_seconds": 30})");
}

TEST(Settings, DefaultsAreWrittenInDeclarationOrder) {
  const auto written = settings_to_json(default_settings_for(std::nullopt));
  EXPECT_EQ(json_text(written),
            R"({"default_download_path":".","max_concurrent_downloads":4,"default_segments":4,)"
            R"("global_speed_limit":null,"theme":"system","dev_mode":false,)"
            R"("minimize_to_tray":true,"start_on_boot":false,"browser_integration_port":7899,)"
            R"("remember_last_path":true,"max_retries":5,"retry_delay_seconds":30,)"
            R"("proxy":{"mode":"","http_proxy":null,"https_proxy":null,"no_proxy":null,)"
            R"("username":null,"password":null},)"
            R"("temp_storage":{"mode":"auto","custom_path":null},"language":"","font":null})");
  EXPECT_EQ(default_settings_for(std::filesystem::path("/home/u/Downloads")).default_download_path,
            "/home/u/Downloads/Velmora Downloader");
}

TEST(Settings, OnlyRequiredKeysReadWithDefaults) {
  const auto settings = read_settings(required_keys());
  ASSERT_TRUE(settings.ok()) << settings.error().message;
  EXPECT_FALSE(settings->global_speed_limit.has_value());
  EXPECT_EQ(settings->proxy, ProxySettings{});
  EXPECT_EQ(settings->proxy.mode, "");
  EXPECT_EQ(settings->temp_storage, default_temp_storage());
  EXPECT_EQ(settings->language, "");
  EXPECT_FALSE(settings->font.has_value());
  EXPECT_EQ(settings->default_segments, 8u);
}

TEST(Settings, ReadsAndRefusesByTheRules) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    const char* error;  // nullptr: read
    std::function<void(const Settings&)> check = nullptr;
  };
  const Case cases[] = {
      {"empty object", [](json& j) { j = json::object(); },
       "missing field `default_download_path`"},
      {"dark in capitals", [](json& j) { j["theme"] = "Dark"; },
       "unknown variant `Dark`, expected one of `light`, `dark`, `system`"},
      {"dark", [](json& j) { j["theme"] = "dark"; }, nullptr,
       [](const Settings& s) { EXPECT_EQ(s.theme, Theme::Dark); }},
      {"dark tagged",
       [](json& j) {
         j["theme"] = {{"dark", nullptr}};
       },
       nullptr, [](const Settings& s) { EXPECT_EQ(s.theme, Theme::Dark); }},
      {"port too large", [](json& j) { j["browser_integration_port"] = 70000; },
       "invalid value: integer `70000`, expected u16"},
      {"port zero", [](json& j) { j["browser_integration_port"] = 0; }, nullptr,
       [](const Settings& s) { EXPECT_EQ(s.browser_integration_port, 0); }},
      {"retries fraction", [](json& j) { j["max_retries"] = 5.0; },
       "invalid type: floating point `5.0`, expected u32"},
      {"retries negative", [](json& j) { j["max_retries"] = -1; },
       "invalid value: integer `-1`, expected u32"},
      {"language null", [](json& j) { j["language"] = nullptr; },
       "invalid type: null, expected a string"},
      {"path null", [](json& j) { j["default_download_path"] = nullptr; },
       "invalid type: null, expected a string"},
      {"font null", [](json& j) { j["font"] = nullptr; }, nullptr,
       [](const Settings& s) { EXPECT_FALSE(s.font.has_value()); }},
      {"speed limit null", [](json& j) { j["global_speed_limit"] = nullptr; }, nullptr,
       [](const Settings& s) { EXPECT_FALSE(s.global_speed_limit.has_value()); }},
      {"empty proxy object", [](json& j) { j["proxy"] = json::object(); }, nullptr,
       [](const Settings& s) { EXPECT_EQ(s.proxy.mode, "system"); }},
      {"proxy null", [](json& j) { j["proxy"] = nullptr; },
       "invalid type: null, expected struct ProxySettings"},
      {"temp storage without mode",
       [](json& j) {
         j["temp_storage"] = {{"custom_path", "/s"}};
       },
       nullptr,
       [](const Settings& s) {
         EXPECT_EQ(s.temp_storage.mode, "auto");
         EXPECT_EQ(s.temp_storage.custom_path, "/s");
       }},
      {"unknown key", [](json& j) { j["Theme"] = 1; }, nullptr,
       [](const Settings& s) { EXPECT_FALSE(settings_to_json(s).contains("Theme")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json value = required_keys();
    c.change(value);
    const auto settings = read_settings(value);
    if (c.error == nullptr) {
      ASSERT_TRUE(settings.ok()) << settings.error().message;
      if (c.check) c.check(settings.value());
    } else {
      ASSERT_FALSE(settings.ok());
      EXPECT_EQ(settings.error().message, c.error);
    }
  }
}

TEST(Settings, WrittenRecordsReadBackEqual) {
  Settings s = default_settings_for(std::filesystem::path("/x"));
  s.global_speed_limit = 18446744073709551615u;
  s.theme = Theme::Light;
  s.proxy = {"manual", "http://p:8080", "", std::nullopt, "user", "pa\"ss"};
  s.temp_storage = {"custom", "/scratch"};
  s.language = "ar";
  s.font = "Noto";
  EXPECT_EQ(read_settings(json::parse(json_text(settings_to_json(s)))).value(), s);
  EXPECT_EQ(read_settings(settings_to_json_value(s)).value(), s);
  EXPECT_EQ(read_proxy_settings_text(proxy_settings_text(s.proxy)).value(), s.proxy);
  EXPECT_EQ(read_temp_storage_settings_text(temp_storage_text(s.temp_storage)).value(),
            s.temp_storage);
}

TEST(Settings, NestedRecordTextsAreStrict) {
  EXPECT_EQ(read_proxy_settings_text(R"({"mode":"none","mode":"manual"})").error().message,
            "duplicate field `mode`");
  EXPECT_FALSE(read_temp_storage_settings_text(R"({"mode":"auto"} x)").ok());
  EXPECT_EQ(read_proxy_settings_text("{}").value().mode, default_proxy_mode());
  EXPECT_EQ(read_temp_storage_settings_text("{}").value().mode, default_temp_storage_mode());
}

}  // namespace
}  // namespace velmora
