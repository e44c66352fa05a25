#pragma once

// A scratch directory is shared by every download that chose it, and the
// download that leaves it empty removes it. A removal must never fall
// between another download's making of the directory and its creating a
// file there (a part, the validator, the merge journal, the range note):
// that file would meet "No such file or directory". So a running download
// marks its directory in use for as long as it runs, and the directory is
// removed only while no other download marks it, the check and the removal
// under one process-wide lock; the last use to end removes it when empty.
// See docs/resume-and-merge.md.

#include <filesystem>
#include <string>

namespace velmora {

class ScratchDirUse {
 public:
  explicit ScratchDirUse(const std::filesystem::path& dir);
  ~ScratchDirUse();
  ScratchDirUse(const ScratchDirUse&) = delete;
  ScratchDirUse& operator=(const ScratchDirUse&) = delete;

  // Removes the directory when it is empty and no other download uses it.
  void remove_if_idle() const;

 private:
  std::filesystem::path dir_;
  std::string key_;
};

// The same for a caller that runs no download there (a sweep after a
// delete): the directory goes only when it is empty and nobody uses it.
void remove_scratch_dir_if_idle(const std::filesystem::path& dir);

}  // namespace velmora
