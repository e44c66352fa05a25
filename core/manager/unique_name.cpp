/*
 * Picks a file name that is unused both in the destination folder and among the downloads stored
 * for it. find_free_filename() reads the store and passes the list to find_free_filename_among(),
 * which narrows it with taken_names() and tests one name after another. The wanted name comes
 * first, then numbered ones, then one with a random part.
 */
#include "core/manager/unique_name.hpp"

#include <sys/stat.h>

#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/store/scratch_dir.hpp"
#include "core/transfer/filename.hpp"

namespace velmora {

namespace {

// The dot is added back here, so parts.extension must come without it: stem "report", extension
// "pdf" and n = 2 give "report (2).pdf". Without an extension the number ends the name.
std::string candidate_name(const NameParts& parts, int n) {
  if (parts.extension) return fmt::format("{} ({}).{}", parts.stem, n, *parts.extension);
  return fmt::format("{} ({})", parts.stem, n);
}

std::string last_resort_name(const NameParts& parts) {
  const std::string id = uuid_text(new_uuid_v4());
  // The first 8 characters of a UUID's text are its first group of hex digits, before any hyphen,
  // which gives a name like "report_1f0c9a3e.pdf".
  const std::string_view group = std::string_view(id).substr(0, 8);
  if (parts.extension) return fmt::format("{}_{}.{}", parts.stem, group, *parts.extension);
  return fmt::format("{}_{}", parts.stem, group);
}

}  // namespace

bool entry_exists(const std::filesystem::path& path) {
  // A link takes its name whether or not its target exists: a dangling
  // one is still never a free name to write to.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> taken_names(const std::vector<Download>& downloads,
                                     const std::filesystem::path& destination,
                                     const std::optional<Uuid>& leave_out) {
  std::vector<std::string> names;
  for (const Download& download : downloads) {
    // A record being renamed must not block itself, or its own stored name would push it on to "
    // (1)".
    if (leave_out && download.id == *leave_out) continue;
    // Identical spellings pass on the cheap text comparison; only differing ones need
    // same_directory_path().
    if (download.destination.native() != destination.native() &&
        !same_directory_path(download.destination, destination)) {
      continue;
    }
    names.push_back(download.filename);
  }
  return names;
}

std::string find_free_filename_among(const std::vector<Download>& downloads,
                                     std::string_view wanted,
                                     const std::filesystem::path& destination,
                                     const std::optional<Uuid>& leave_out,
                                     const EntryExists& exists) {
  const std::vector<std::string> listed = taken_names(downloads, destination, leave_out);
  // Up to 1000 names may be tested against this list, so it is hashed once up front. Its matches
  // are exact, letter case included.
  const std::unordered_set<std::string> taken(listed.begin(), listed.end());
  // The disk first: an entry there rules the name out whatever the store says.
  const auto is_free = [&](const std::string& name) {
    if (exists(destination / name)) return false;
    return taken.empty() || !taken.contains(name);
  };

  const std::string wanted_name(wanted);
  if (is_free(wanted_name)) return wanted_name;

  const NameParts parts = split_extension(wanted_name);
  // If "a.zip" is on disk and "a (1).zip" belongs to a stored download, the result is "a (2).zip".
  // Numbers start from the wanted name, so a wanted "a (1).zip" would go on to "a (1) (1).zip".
  for (int n = 1; n <= max_numbered_candidates; ++n) {
    std::string candidate = candidate_name(parts, n);
    if (is_free(candidate)) return candidate;
  }
  return last_resort_name(parts);
}

std::string find_free_filename(Persistence& store, std::string_view wanted,
                               const std::filesystem::path& destination,
                               const std::optional<Uuid>& leave_out, const EntryExists& exists) {
  auto downloads = store.get_all_downloads();
  const std::vector<Download> none;
  // When the read fails the empty list stands in, and the disk check alone decides.
  return find_free_filename_among(downloads.ok() ? downloads.value() : none, wanted, destination,
                                  leave_out, exists);
}

}  // namespace velmora
