/*
 * Parses version texts into numbers, pre-release identifiers and build text, writes them back, and
 * orders two versions. Parsing cuts the text from the right, first the build, then the
 * pre-release, until three numbers remain, and rejects the whole text if one piece is malformed.
 * The ordering relies on the parser's ban on leading zeros to compare numeric identifiers as text,
 * and it ignores the build.
 */
#include "apps/desktop/update/semantic_version.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace velmora {
namespace {

// Empty text is not a number here; the cast matters because std::isdigit is undefined for negative
// char values.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

bool identifier_chars(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
  });
}

std::optional<std::uint64_t> number(std::string_view text) {
  // "0" passes but "01" does not. A value beyond 64 bits makes from_chars report an error below,
  // so it is refused and not wrapped.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and empty text gives one empty part. The
// callers' checks then refuse these.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

// A leading "v" given to the parser is not restored: "v1.2.3-rc.1+b7" comes back as
// "1.2.3-rc.1+b7".
std::string SemanticVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) out += (i == 0 ? "-" : ".") + prerelease[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  SemanticVersion version;
  // The build goes first because it may contain a dash: in "1.2.3+a-b" a search for the dash first
  // would take "b" for a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    for (const auto part : split(build, '.')) {
      if (!identifier_chars(part)) return std::nullopt;
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (const auto part : split(text.substr(dash + 1), '.')) {
      if (!identifier_chars(part)) return std::nullopt;
      // Only all-digit identifiers are bound by the zero rule: "rc.01" is refused, "rc.0a" is
      // accepted.
      if (all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
      version.prerelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

// Versions that differ only in build compare equal here, so equal precedence does not mean equal
// text.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // A release ranks above every pre-release of the same numbers.
    return a.prerelease.empty() <=> b.prerelease.empty();
  }
  const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool x_number = all_digits(x);
    const bool y_number = all_digits(y);
    if (x_number && y_number) {
      // Without leading zeros the longer number is the larger one, so "9" ranks below "10"
      // although its text sorts after it. Comparing text also handles numbers too long for 64
      // bits.
      if (auto order = x.size() <=> y.size(); order != 0) return order;
      if (auto order = x <=> y; order != 0) return order;
    } else if (x_number != y_number) {
      // A numeric identifier ranks below one with letters: "1.0.0-1" comes before "1.0.0-alpha".
      return x_number ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto order = x <=> y; order != 0) {
      return order;
    }
  }
  // When the shared identifiers are equal, the longer list ranks higher: "1.0.0-alpha" comes
  // before "1.0.0-alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace velmora
