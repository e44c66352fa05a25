/*
 * Fills the configuration around a caller-owned asset table, which must outlive it, and tells
 * whether an address belongs to the page's origin.
 */
#include "apps/desktop/config/app_config.hpp"

#include "apps/desktop/update/update_build_values.hpp"

namespace velmora {

ShellConfiguration build_app_context(const EmbeddedAssetTable& assets) {
  ShellConfiguration config;
  config.version = update_build_values().version;
  config.window.url = config.asset_origin + "/index.html";
  config.assets = &assets;
  return config;
}

bool is_page_origin(const ShellConfiguration& config, std::string_view uri) {
  const std::string_view origin = config.asset_origin;
  if (uri.substr(0, origin.size()) != origin) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace velmora
