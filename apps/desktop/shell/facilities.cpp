/*
 * Gathers the operations of each facility group into one table and reads typed arguments from the
 * page's JSON. The table is built on the first call and is constant afterwards, so references to
 * it stay good.
 */
#include "apps/desktop/shell/facilities.hpp"

namespace velmora {

const FacilityTable& facility_table() {
  static const FacilityTable table = [] {
    FacilityTable built;
    add_window_facilities(built);
    add_dialog_facilities(built);
    add_file_facilities(built);
    add_notification_facilities(built);
    add_app_facilities(built);
    add_menu_facilities(built);
    add_updater_facilities(built);
    return built;
  }();
  return table;
}

std::string string_arg(const nlohmann::json& args, const char* key, std::string fallback) {
  if (!args.is_object()) return fallback;
  const auto found = args.find(key);
  // A value of another type counts as missing: 5 under a key read as text gives the fallback,
  // where get() would throw.
  return found != args.end() && found->is_string() ? found->get<std::string>() : fallback;
}

bool bool_arg(const nlohmann::json& args, const char* key, bool fallback) {
  if (!args.is_object()) return fallback;
  const auto found = args.find(key);
  return found != args.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

}  // namespace velmora
