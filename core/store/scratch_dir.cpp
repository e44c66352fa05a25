/*
 * Decides which directory holds a download's part files, and lists the directories where they may
 * lie. The choice follows the mode string, and any mode other than "custom", "appdata" or
 * "destination" is treated as automatic, which weighs the download's size against the free space.
 * The functions only compute paths; nothing here creates a directory.
 */
#include "core/store/scratch_dir.hpp"

#include <limits>
#include <string>

namespace velmora {

namespace {

constexpr std::uint64_t headroom_bytes = 1ULL << 30;

std::filesystem::path app_scratch(const std::filesystem::path& data_dir) {
  return data_dir / app_scratch_dir_name;
}

std::filesystem::path destination_scratch(const std::filesystem::path& destination) {
  return destination / destination_scratch_dir_name;
}

// The automatic mode keeps part files beside the database unless that volume
// lacks the download's size plus a margin.
std::filesystem::path automatic_choice(const std::filesystem::path& destination,
                                       const std::filesystem::path& data_dir,
                                       std::optional<std::uint64_t> size,
                                       const FreeSpaceQuery& free_space) {
  // An unknown size leaves nothing to compare, so the free space is not even queried.
  if (!size) return app_scratch(data_dir);
  const std::optional<std::uint64_t> available = free_space(data_dir);
  if (!available) return app_scratch(data_dir);
  const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  // The sum is capped at the largest 64-bit value, because a wrapped sum would look tiny and pass
  // the check below. A 5 GiB download needs 6 GiB; with exactly 6 GiB free it still stays in the
  // data directory.
  const std::uint64_t needed = *size > largest - headroom_bytes ? largest : *size + headroom_bytes;
  return *available < needed ? destination_scratch(destination) : app_scratch(data_dir);
}

// Splits a path for comparison: "/a/./b/" yields "/", "a", "b", as the trailing separator's empty
// element and the inner "." are dropped. A leading "." is kept, so "./a" and "a" differ. The work
// is purely textual: ".." and symbolic links are not resolved.
std::vector<std::filesystem::path> comparable_components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> components;
  bool first = true;
  for (const auto& element : path) {
    const bool skippable = element.empty() || (!first && element == ".");
    if (!skippable) components.push_back(element);
    first = false;
  }
  return components;
}

}  // namespace

bool has_custom_path(const TempStorageSettings& temp_storage) {
  return temp_storage.custom_path && !temp_storage.custom_path->empty();
}

std::filesystem::path choose_scratch_dir(const TempStorageSettings& temp_storage,
                                         const std::filesystem::path& destination,
                                         const std::filesystem::path& data_dir,
                                         std::optional<std::uint64_t> size,
                                         const FreeSpaceQuery& free_space) {
  const std::string& mode = temp_storage.mode;
  if (mode == "custom") {
    // Custom mode without a usable path falls back to the data directory.
    return has_custom_path(temp_storage) ? std::filesystem::path(*temp_storage.custom_path)
                                         : app_scratch(data_dir);
  }
  if (mode == "appdata") return app_scratch(data_dir);
  if (mode == "destination") return destination_scratch(destination);
  return automatic_choice(destination, data_dir, size, free_space);
}

std::vector<std::filesystem::path> scratch_dir_candidates(const TempStorageSettings& temp_storage,
                                                          const std::filesystem::path& destination,
                                                          const std::filesystem::path& data_dir) {
  std::vector<std::filesystem::path> listed{destination_scratch(destination),
                                            app_scratch(data_dir)};
  if (has_custom_path(temp_storage)) listed.emplace_back(*temp_storage.custom_path);
  std::vector<std::filesystem::path> candidates;
  for (auto& path : listed) {
    // Only the last kept entry is compared, so a custom path equal to the destination cache can
    // still appear twice.
    if (!candidates.empty() && same_directory_path(candidates.back(), path)) continue;
    candidates.push_back(std::move(path));
  }
  return candidates;
}

bool same_directory_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return comparable_components(a) == comparable_components(b);
}

}  // namespace velmora
