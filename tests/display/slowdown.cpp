/*
 * Turns an environment variable into a factor that stretches wait limits, with 1.0 used for unset,
 * empty or unusable text.
 */
#include "tests/display/slowdown.hpp"

#include <cmath>
#include <cstdlib>
#include <thread>

namespace velmora::testkit {

double test_slowdown() {
  // Parsed once, on the first call; later changes go unseen.
  static const double factor = [] {
    const char* text = std::getenv("VELMORA_TEST_SLOWDOWN");
    if (text == nullptr || *text == '\0') return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // A typo must not make every wait zero or endless.
    if (*end != '\0' || !std::isfinite(value) || value <= 0) return 1.0;
    return value;
  }();
  return factor;
}

std::chrono::milliseconds generous(std::chrono::milliseconds limit) {
  // Rounded to the nearest: 25 ms at 1.5 gives 37.5, so 38.
  return std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(std::llround(limit.count() * test_slowdown())));
}

void watch_quietly(std::chrono::milliseconds span) {
  std::this_thread::sleep_for(generous(span));
}

}  // namespace velmora::testkit
