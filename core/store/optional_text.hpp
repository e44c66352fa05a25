#pragma once

// How log lines write an optional number: "Some(500000)" or "None".

#include <optional>
#include <string>

#include <fmt/format.h>

namespace velmora {

template <typename T>
std::string optional_text(const std::optional<T>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace velmora
