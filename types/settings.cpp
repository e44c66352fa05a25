/*
 * Builds the default settings and moves settings between structs and JSON. Writing goes through
 * templates on the JSON type, so one body serves both the ordered form and the sorted one. Reading
 * fills a struct field by field through an ObjectReader and ends in finish, which returns the
 * struct or an error. The proxy and temp-storage parts can also be written and read alone as JSON
 * text, which has to pass a strict parse before it reaches the same readers.
 */
#include "types/settings.hpp"

#include "types/download_folder.hpp"
#include "types/xdg_user_dirs.hpp"

namespace velmora {

namespace {

// Json comes first in the template list because it appears only in the return type and has to be
// named by the caller, while T is deduced.
template <typename Json, typename T>
Json optional_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

template <typename Json>
Json proxy_json(const ProxySettings& proxy) {
  Json out = Json::object();
  out["mode"] = proxy.mode;
  out["http_proxy"] = optional_value<Json>(proxy.http_proxy);
  out["https_proxy"] = optional_value<Json>(proxy.https_proxy);
  out["no_proxy"] = optional_value<Json>(proxy.no_proxy);
  out["username"] = optional_value<Json>(proxy.username);
  out["password"] = optional_value<Json>(proxy.password);
  return out;
}

template <typename Json>
Json temp_storage_json(const TempStorageSettings& temp_storage) {
  Json out = Json::object();
  out["mode"] = temp_storage.mode;
  out["custom_path"] = optional_value<Json>(temp_storage.custom_path);
  return out;
}

template <typename Json>
Json settings_json(const Settings& s) {
  Json out = Json::object();
  out["default_download_path"] = s.default_download_path;
  out["max_concurrent_downloads"] = s.max_concurrent_downloads;
  out["default_segments"] = s.default_segments;
  out["global_speed_limit"] = optional_value<Json>(s.global_speed_limit);
  out["theme"] = theme_text(s.theme);
  out["dev_mode"] = s.dev_mode;
  out["minimize_to_tray"] = s.minimize_to_tray;
  out["start_on_boot"] = s.start_on_boot;
  out["browser_integration_port"] = s.browser_integration_port;
  out["remember_last_path"] = s.remember_last_path;
  out["max_retries"] = s.max_retries;
  out["retry_delay_seconds"] = s.retry_delay_seconds;
  // Passing Json on keeps the nested object of the same kind as the outer one: ordered inside
  // ordered, sorted inside sorted.
  out["proxy"] = proxy_json<Json>(s.proxy);
  out["temp_storage"] = temp_storage_json<Json>(s.temp_storage);
  out["language"] = s.language;
  out["font"] = optional_value<Json>(s.font);
  return out;
}

// In the order of the names in theme_from_name: the index found there picks the entry here, so
// "dark" at 1 gives Theme::Dark. Change both together.
constexpr Theme themes[] = {Theme::Light, Theme::Dark, Theme::System};

JsonResult<Theme> theme_from_name(const nlohmann::json& name) {
  auto index = read_variant_name(name, {"light", "dark", "system"});
  if (!index.ok()) return fail(std::move(index).error());
  return themes[index.value()];
}

template <typename T, typename Reader>
JsonResult<T> read_text(std::string_view text, Reader read) {
  auto value = parse_json_strict(text);
  if (!value.ok()) return fail(std::move(value).error());
  return read(value.value());
}

}  // namespace

const char* theme_text(Theme theme) {
  switch (theme) {
    case Theme::Light:
      return "light";
    case Theme::Dark:
      return "dark";
    case Theme::System:
      return "system";
  }
  // Reached only by a Theme outside the three enumerators, which an enum can hold after a cast.
  // Having no default case in the switch lets the compiler warn when an enumerator is added
  // without a name.
  return "system";
}

Settings default_settings() {
  // The locations are looked up once and used for both arguments, so the folder and the home
  // belong together.
  const XdgLocations where = xdg_locations_from_environment();
  return default_settings_for(user_download_dir(where), where.home);
}

Settings default_settings_for(const std::optional<std::filesystem::path>& user_download_folder,
                              const std::optional<std::filesystem::path>& home) {
  // Fields not set below keep the initialisers of the struct, such as 4 segments and port 7899.
  Settings settings;
  const auto folder = fallback_download_folder(user_download_folder, home);
  settings.default_download_path = folder ? folder->string() : ".";
  settings.temp_storage = default_temp_storage();
  return settings;
}

TempStorageSettings default_temp_storage() {
  return TempStorageSettings{default_temp_storage_mode(), std::nullopt};
}

std::string default_proxy_mode() {
  return "system";
}

std::string default_temp_storage_mode() {
  return "auto";
}

nlohmann::ordered_json settings_to_json(const Settings& settings) {
  return settings_json<nlohmann::ordered_json>(settings);
}

nlohmann::ordered_json proxy_settings_to_json(const ProxySettings& proxy) {
  return proxy_json<nlohmann::ordered_json>(proxy);
}

nlohmann::ordered_json temp_storage_to_json(const TempStorageSettings& temp_storage) {
  return temp_storage_json<nlohmann::ordered_json>(temp_storage);
}

nlohmann::json settings_to_json_value(const Settings& settings) {
  return settings_json<nlohmann::json>(settings);
}

// Absent values are written as null, which read_proxy_settings_text reads back as absent, so they
// survive a round trip.
std::string proxy_settings_text(const ProxySettings& proxy) {
  return json_text(proxy_settings_to_json(proxy));
}

std::string temp_storage_text(const TempStorageSettings& temp_storage) {
  return json_text(temp_storage_to_json(temp_storage));
}

JsonResult<Theme> read_theme(const nlohmann::json& value) {
  if (!value.is_object()) return theme_from_name(value);
  // The tagged form of a variant without data: one key, the name, holding null.
  if (value.size() != 1) return fail(invalid_value(value, "map with a single key"));
  const auto entry = value.items().begin();
  // The name is checked before the content, so {"blue": 1} reports the unknown name and {"dark":
  // 1} the content that has to be null.
  auto theme = theme_from_name(entry.key());
  if (!theme.ok()) return theme;
  if (!entry.value().is_null()) return fail(invalid_type(entry.value(), "unit variant"));
  return theme;
}

JsonResult<ProxySettings> read_proxy_settings(const nlohmann::json& value) {
  ObjectReader in(value, "ProxySettings");
  ProxySettings proxy;
  // The default is for a missing key only. A mode that is present is taken over as text, without a
  // check against the known ones.
  proxy.mode = in.or_default("mode", read_string, default_proxy_mode());
  proxy.http_proxy = in.optional("http_proxy", read_string);
  proxy.https_proxy = in.optional("https_proxy", read_string);
  proxy.no_proxy = in.optional("no_proxy", read_string);
  proxy.username = in.optional("username", read_string);
  proxy.password = in.optional("password", read_string);
  return in.finish(std::move(proxy));
}

JsonResult<TempStorageSettings> read_temp_storage_settings(const nlohmann::json& value) {
  ObjectReader in(value, "TempStorageSettings");
  TempStorageSettings temp_storage;
  temp_storage.mode = in.or_default("mode", read_string, default_temp_storage_mode());
  temp_storage.custom_path = in.optional("custom_path", read_string);
  return in.finish(std::move(temp_storage));
}

JsonResult<Settings> read_settings(const nlohmann::json& value) {
  ObjectReader in(value, "Settings");
  Settings s;
  s.default_download_path = in.required("default_download_path", read_string);
  s.max_concurrent_downloads = in.required("max_concurrent_downloads", read_u32);
  s.default_segments = in.required("default_segments", read_u32);
  s.global_speed_limit = in.optional("global_speed_limit", read_u64);
  s.theme = in.required("theme", read_theme);
  s.dev_mode = in.required("dev_mode", read_bool);
  s.minimize_to_tray = in.required("minimize_to_tray", read_bool);
  s.start_on_boot = in.required("start_on_boot", read_bool);
  s.browser_integration_port = in.required("browser_integration_port", read_u16);
  s.remember_last_path = in.required("remember_last_path", read_bool);
  s.max_retries = in.required("max_retries", read_u32);
  s.retry_delay_seconds = in.required("retry_delay_seconds", read_u32);
  // A missing proxy gives ProxySettings{} as it stands, not the "system" mode; that one comes from
  // read_proxy_settings when the object is there but lacks "mode".
  s.proxy = in.or_default("proxy", read_proxy_settings, ProxySettings{});
  s.temp_storage =
      in.or_default("temp_storage", read_temp_storage_settings, default_temp_storage());
  s.language = in.or_default("language", read_string, std::string{});
  s.font = in.optional("font", read_string);
  // The fields above are assigned before it is known whether reading succeeded; only a successful
  // result of finish may be used as settings.
  return in.finish(std::move(s));
}

JsonResult<ProxySettings> read_proxy_settings_text(std::string_view text) {
  return read_text<ProxySettings>(text, read_proxy_settings);
}

JsonResult<TempStorageSettings> read_temp_storage_settings_text(std::string_view text) {
  return read_text<TempStorageSettings>(text, read_temp_storage_settings);
}

}  // namespace velmora
