#pragma once

// The program's logging pipeline: the filter from VELMORA_LOG read
// strictly, the coloured console on standard output, then the forwarder to
// the page.

#include <memory>
#include <string>

#include "apps/desktop/host/log_forwarder.hpp"

namespace velmora {

// The directives the program runs with, from the raw value of VELMORA_LOG
// (null when unset): the value itself when it parses strictly; "info" when
// it is unset, not UTF-8 or has one unreadable directive. A value with no
// directive at all (empty, or only commas and blanks) gives "error": an
// empty list is a valid filter, and it lets only errors through.
std::string log_filter_directives(const char* raw);

// Colour unless NO_COLOR (null when unset) is non-empty UTF-8; whether
// standard output is a terminal does not matter.
bool console_colour(const char* no_color);

// Installs the pipeline for the whole process from the environment.
void install_logging(std::shared_ptr<LogForwarder> forwarder);

}  // namespace velmora
