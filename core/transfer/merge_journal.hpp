#pragma once

// The merge's journal: `<scratch>/<id>.merge`, beside the part files. Once
// the merge has begun, parts leave the scratch directory one by one (the
// first by becoming the merged file, the others once their bytes are
// durable in it), so the parts alone no longer tell what is where. The
// journal does: which file is the merged one and how many parts it holds
// for certain.
//
// Each line is a whole state ("<parts> <bytes> <inode>"), appended and
// synced; the last complete line wins, so a torn append falls back to the
// state before it, which is still true because a part is released only
// after the line that covers it is on disk.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "types/core_error.hpp"
#include "types/uuid.hpp"

namespace velmora {

struct MergeJournalState {
  // Parts 0 .. parts-1 are in the merged file, which holds at least `bytes`.
  std::uint32_t parts = 0;
  std::uint64_t bytes = 0;
  // The merged file's inode: it is found by it at its temporary name or,
  // after a crash right after it was moved into place, at the final name.
  std::uint64_t inode = 0;

  bool operator==(const MergeJournalState&) const = default;
};

std::filesystem::path merge_journal_path(const std::filesystem::path& scratch_dir, const Uuid& id);

// The last whole state; nullopt when there is no journal or no whole line.
std::optional<MergeJournalState> read_merge_journal(const std::filesystem::path& path);

// Appends `state` and syncs it. `create` starts a new journal (truncating
// any old one) and also syncs the directory, so the journal is on disk
// before the first part leaves its place.
CoreStatus append_merge_journal(const std::filesystem::path& path, const MergeJournalState& state,
                                bool create);

// A missing journal is fine.
void remove_merge_journal(const std::filesystem::path& path);

}  // namespace velmora
