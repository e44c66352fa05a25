#pragma once

// The one record of the user's preferences, with its nested proxy and
// scratch-storage choices, their defaults and their JSON forms.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "types/json_reader.hpp"

namespace velmora {

enum class Theme { Light, Dark, System };

// "light", "dark", "system".
const char* theme_text(Theme theme);

struct ProxySettings {
  // "none": no proxy; "manual": the addresses below; anything else (the
  // empty text and "system" included): the process environment's proxies.
  std::string mode;
  std::optional<std::string> http_proxy;
  std::optional<std::string> https_proxy;
  std::optional<std::string> no_proxy;
  std::optional<std::string> username;
  std::optional<std::string> password;

  bool operator==(const ProxySettings&) const = default;
};

struct TempStorageSettings {
  // "auto", "appdata", "destination", "custom"; anything else acts as "auto".
  std::string mode = "auto";
  std::optional<std::string> custom_path;

  bool operator==(const TempStorageSettings&) const = default;
};

struct Settings {
  std::string default_download_path = ".";
  std::uint32_t max_concurrent_downloads = 4;
  std::uint32_t default_segments = 4;
  std::optional<std::uint64_t> global_speed_limit;
  Theme theme = Theme::System;
  bool dev_mode = false;
  bool minimize_to_tray = true;
  bool start_on_boot = false;
  std::uint16_t browser_integration_port = 7899;
  bool remember_last_path = true;
  std::uint32_t max_retries = 5;
  std::uint32_t retry_delay_seconds = 30;
  ProxySettings proxy;  // default: empty mode, no addresses
  TempStorageSettings temp_storage;
  std::string language;
  std::optional<std::string> font;

  bool operator==(const Settings&) const = default;
};

// The folder name under the user's download folder.
inline constexpr std::string_view default_download_folder_name = "Velmora Downloader";

// The defaults, with the user's download folder looked up in the process
// environment (see user_download_dir()).
Settings default_settings();
// The defaults for a given download folder and home: <folder>/Velmora
// Downloader, else <home>/Downloads/Velmora Downloader (a home without
// user-dirs.dirs); "." only with neither, where start-up fails anyway.
Settings default_settings_for(const std::optional<std::filesystem::path>& user_download_folder,
                              const std::optional<std::filesystem::path>& home = std::nullopt);

TempStorageSettings default_temp_storage();
// The mode of a proxy object without "mode": "system".
std::string default_proxy_mode();
// The mode of a temp-storage object without "mode": "auto".
std::string default_temp_storage_mode();

// ---- Writing: every key, in declaration order, absent values as null ------

nlohmann::ordered_json settings_to_json(const Settings& settings);
nlohmann::ordered_json proxy_settings_to_json(const ProxySettings& proxy);
nlohmann::ordered_json temp_storage_to_json(const TempStorageSettings& temp_storage);
// The same values as a generic value (keys sorted), for the export document.
nlohmann::json settings_to_json_value(const Settings& settings);
// Compact texts, as the store's two JSON columns hold them.
std::string proxy_settings_text(const ProxySettings& proxy);
std::string temp_storage_text(const TempStorageSettings& temp_storage);

// ---- Reading -------------------------------------------------------------
// The eleven keys without a default are required; "proxy", "temp_storage"
// and "language" fall back to their defaults when absent (null fails);
// "global_speed_limit" and "font" read null as absent. Unknown keys are
// ignored.

// Exactly "light", "dark" or "system"; also {"dark": null}.
JsonResult<Theme> read_theme(const nlohmann::json& value);
JsonResult<ProxySettings> read_proxy_settings(const nlohmann::json& value);
JsonResult<TempStorageSettings> read_temp_storage_settings(const nlohmann::json& value);
JsonResult<Settings> read_settings(const nlohmann::json& value);
// From strict JSON text (one value, no repeated keys).
JsonResult<ProxySettings> read_proxy_settings_text(std::string_view text);
JsonResult<TempStorageSettings> read_temp_storage_settings_text(std::string_view text);

}  // namespace velmora
