#pragma once

// Each program a display check starts listens for browser extensions on a
// port of its own, so that checks running side by side, or a program the
// machine's user runs, never answer each other's requests or keep one
// another from listening. The port is a setting the program reads at start:
// it is written into the home's store before the first start there.

#include <cstdint>

#include "tests/display/app_process.hpp"

namespace velmora::testkit {

// A port on 127.0.0.1 kept for this process: nothing else takes it before
// the program given it listens there, binding with SO_REUSEADDR.
std::uint16_t free_loopback_port();

// The browser-integration port the home's program starts with. A home
// without stored settings gets the settings a first start would write
// there, with a free port in place of the default one; a home with stored
// settings keeps them (a check may have chosen the port itself). 0 when the
// store cannot be read or written.
std::uint16_t give_browser_port(const TempHome& home);

}  // namespace velmora::testkit
