#include "core/transfer/scratch_dir_use.hpp"

#include <unistd.h>

#include <cstddef>
#include <map>
#include <mutex>

namespace velmora {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::size_t> uses;  // guarded by mutex
};

Registry& registry() {
  static Registry shared;
  return shared;
}

// One spelling per directory: "a/b", "a/b/" and "a/./b" are one key.
std::string key_of(const std::filesystem::path& dir) {
  std::filesystem::path normal = dir.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal.string();
}

void remove_unless_used(const std::filesystem::path& dir, const std::string& key,
                        std::size_t own_uses) {
  Registry& shared = registry();
  std::lock_guard lock(shared.mutex);
  const auto found = shared.uses.find(key);
  const std::size_t uses = found == shared.uses.end() ? 0 : found->second;
  // Only when empty: other downloads' parts may wait there between runs.
  if (uses <= own_uses) ::rmdir(dir.c_str());
}

}  // namespace

ScratchDirUse::ScratchDirUse(const std::filesystem::path& dir) : dir_(dir), key_(key_of(dir)) {
  Registry& shared = registry();
  std::lock_guard lock(shared.mutex);
  ++shared.uses[key_];
}

// Two downloads that complete together each see the other's use and leave
// the directory: the last use to end removes it when it is empty.
ScratchDirUse::~ScratchDirUse() {
  Registry& shared = registry();
  std::lock_guard lock(shared.mutex);
  const auto found = shared.uses.find(key_);
  if (found == shared.uses.end() || --found->second > 0) return;
  shared.uses.erase(found);
  ::rmdir(dir_.c_str());
}

void ScratchDirUse::remove_if_idle() const {
  remove_unless_used(dir_, key_, 1);
}

void remove_scratch_dir_if_idle(const std::filesystem::path& dir) {
  remove_unless_used(dir, key_of(dir), 0);
}

}  // namespace velmora
