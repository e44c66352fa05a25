#pragma once

// How much slower than an idle developer machine this run may be:
// VELMORA_TEST_SLOWDOWN, a number (default 1), which scripts/test sets from
// the machine's load and cores. Only the generous limits of the display
// checks grow with it, the waits a passing run never uses up (a program
// start, a condition, a bus name, a WebDriver answer), so a starved run is
// given time instead of each check carrying its own guess. Budgets that are
// the program's behaviour (a quit within so many seconds) are asserted on
// measured figures and never pass through here.

#include <chrono>

namespace velmora::testkit {

double test_slowdown();

// `limit` grown by the run's slowdown.
std::chrono::milliseconds generous(std::chrono::milliseconds limit);

// A span in which something must not happen (a refused load, a status that
// must stay put): no condition can end it early, so it is waited out, grown
// by the slowdown as a slower machine gives a fault more time to show.
void watch_quietly(std::chrono::milliseconds span);

}  // namespace velmora::testkit
