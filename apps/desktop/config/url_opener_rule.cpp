/*
 * Tests a target against a pattern compiled once, on the first call.
 */
#include "apps/desktop/config/url_opener_rule.hpp"

#include <regex>

#include <fmt/format.h>

namespace velmora {

Status<std::string> check_url_opener_target(std::string_view target) {
  static const std::regex rule(std::string(url_opener_pattern), std::regex::ECMAScript);
  // "tel:1" fails, because ".+" needs a character beyond the one "\w+" must take; "tel:12" passes.
  if (std::regex_search(target.begin(), target.end(), rule)) return Unit{};
  return fail(
      fmt::format("Scoped command argument at position 0 was found, but failed regex validation {}",
                  url_opener_pattern));
}

}  // namespace velmora
