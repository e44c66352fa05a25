#pragma once

// The text users see for a failed system call: the system's message for
// the error number, then " (os error N)", e.g.
// "No such file or directory (os error 2)".

#include <string>
#include <system_error>

namespace velmora {

std::string os_error_message(int error_number);
std::string os_error_message(const std::error_code& error);

}  // namespace velmora
