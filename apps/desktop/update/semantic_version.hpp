#pragma once

// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release and build
// part) and their precedence, for comparing an offered update with the
// running program.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers
  std::string build;                    // ignored by precedence

  // The version without a leading "v": "1.2.0-beta.1+abc".
  std::string text() const;
};

// One leading "v" is allowed; anything not semantic (like "1.0") is nothing.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: numbers, then a release above its pre-releases, then the
// pre-release identifiers one by one. Build metadata does not count.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace velmora
