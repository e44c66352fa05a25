/*
 * Chooses the data folder from two optional inputs, without creating it or checking that it
 * exists; the environment variant only gathers those inputs.
 */
#include "apps/desktop/host/data_dir.hpp"

#include <cstdlib>

#include "types/xdg_user_dirs.hpp"

namespace velmora {

Result<std::filesystem::path, std::string> app_data_dir(
    const std::optional<std::string>& xdg_data_home, const std::optional<std::string>& home) {
  // A relative value such as "data" is ignored and the home folder is used instead.
  if (xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/') {
    return std::filesystem::path(*xdg_data_home) / app_identifier;
  }
  if (home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / app_identifier;
  }
  return fail(std::string(no_data_dir_message));
}

Result<std::filesystem::path, std::string> app_data_dir_from_environment() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const auto home = xdg_locations_from_environment().home;
  // std::string cannot be built from a null pointer, so an unset variable becomes nullopt first.
  return app_data_dir(xdg != nullptr ? std::optional<std::string>(xdg) : std::nullopt,
                      home ? std::optional<std::string>(home->string()) : std::nullopt);
}

}  // namespace velmora
