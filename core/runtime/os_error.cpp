/*
 * Formats an error number with the system category's message; the error_code overload passes on
 * the number alone, not its category.
 */
#include "core/runtime/os_error.hpp"

#include <fmt/format.h>

namespace velmora {

std::string os_error_message(int error_number) {
  return fmt::format("{} (os error {})",
                     std::error_code(error_number, std::system_category()).message(), error_number);
}

std::string os_error_message(const std::error_code& error) {
  return os_error_message(error.value());
}

}  // namespace velmora
