#include "core/manager/scratch_sweep.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "core/store/scratch_dir.hpp"
#include "core/transfer/merge_journal.hpp"
#include "core/transfer/scratch_dir_use.hpp"
#include "core/transfer/validator_file.hpp"

namespace velmora {

namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Every "<id>_segment_<n>.part" in `directory`, whatever the record's
// segments say now: a plan that was replaced leaves parts no segment names.
std::vector<std::filesystem::path> part_files_in(const std::filesystem::path& directory,
                                                 const Uuid& id) {
  std::vector<std::filesystem::path> parts;
  const std::string prefix = uuid_text(id) + "_segment_";
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (starts_with(name, prefix) && name.ends_with(".part")) parts.push_back(it->path());
  }
  return parts;
}

}  // namespace

void sweep_scratch_files(const TempStorageSettings& temp_storage, const Download& download,
                         const std::filesystem::path& data_dir) {
  for (const auto& directory :
       scratch_dir_candidates(temp_storage, download.destination, data_dir)) {
    std::error_code ignored;
    for (const auto& part : part_files_in(directory, download.id)) {
      std::filesystem::remove(part, ignored);
    }
    remove_validator_file(directory, download.id);
    remove_merge_journal(merge_journal_path(directory, download.id));
    // Only an empty directory that no running download uses goes.
    remove_scratch_dir_if_idle(directory);
  }
}

}  // namespace velmora
