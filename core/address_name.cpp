#include "core/address_name.hpp"

#include <string_view>
#include <utility>

#include "core/core.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/filename.hpp"
#include "core/transfer/probe.hpp"

namespace velmora {

namespace {

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

std::string name_for_address(const HttpClient& client, const std::string& address,
                             const Url& parsed, const std::optional<std::string>& referrer,
                             const std::optional<std::string>& cookies) {
  std::string name = filename_from_url_path(parsed).value_or("download");
  if (split_extension(name).extension) return name;

  auto probed = probe_url(client, parsed, referrer, cookies);
  const auto log = log::logger(core_log_target);
  if (!probed) {
    log->debug("[add_download] Could not probe '{}' for a better filename ({}), keeping '{}'",
               address, core_error_message(probed.error()), name);
    return name;
  }
  if (is_blank(probed->filename)) return name;
  if (probed->filename != name) {
    log->info("[add_download] Resolved filename '{}' → '{}' from response headers", name,
              probed->filename);
  }
  return std::move(probed->filename);
}

}  // namespace velmora
