/*
 * Turns the manifest's JSON text into an UpdateManifest for one platform, or into the first error
 * found. The top-level fields are read first, then the entry whose key equals the platform text.
 * The signature is only decoded here; checking a package against it is left to the caller.
 */
#include "apps/desktop/update/update_manifest.hpp"

#include <fmt/format.h>

#include "apps/desktop/update/base64_text.hpp"
#include "types/json_reader.hpp"

namespace velmora {
namespace {

// A missing key and a value that is not a string both give nothing, so a wrongly typed date or
// note is dropped, while a wrongly typed version fails the parse.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

Result<UpdateManifest, std::string> parse_update_manifest(std::string_view text,
                                                          std::string_view platform) {
  auto parsed = parse_json_strict(text);
  if (!parsed)
    return fail(fmt::format("The update manifest is not valid JSON: {}", parsed.error().message));
  const nlohmann::json& root = *parsed;
  if (!root.is_object()) return fail(std::string("The update manifest is not a JSON object"));

  UpdateManifest manifest;
  auto version = optional_text(root, "version");
  if (!version) return fail(std::string("The update manifest has no version"));
  auto semantic = parse_semantic_version(*version);
  if (!semantic) {
    return fail(
        fmt::format("The update manifest's version \"{}\" is not a semantic version", *version));
  }
  manifest.version = std::move(*version);
  manifest.semantic = std::move(*semantic);
  manifest.date = optional_text(root, "pub_date");
  manifest.notes = optional_text(root, "notes");

  const auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object()) {
    return fail(std::string("The update manifest has no platforms"));
  }
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return fail(fmt::format("The update manifest offers nothing for {}", platform));
  }
  auto url = optional_text(*entry, "url");
  if (!url || url->rfind("https://", 0) != 0) {
    return fail(fmt::format("The update manifest's package address for {} is not https", platform));
  }
  auto signature = optional_text(*entry, "signature");
  // A missing signature and one that does not decode end in the same error, so no manifest is
  // returned without a decoded signature.
  auto decoded = signature ? decode_base64_text(*signature) : std::nullopt;
  if (!decoded) {
    return fail(fmt::format("The update manifest's signature for {} is not base64", platform));
  }
  manifest.url = std::move(*url);
  manifest.signature = std::move(*decoded);
  return manifest;
}

}  // namespace velmora
