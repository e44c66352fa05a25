#pragma once

// One engine per data directory. Two processes working on the same
// downloads would repair, resume and write the same rows and part files, so
// the engine holds an exclusive lock on a file in the data directory for as
// long as it lives. The lock belongs to the open file: it goes away with
// the process, however that ends, and a stale lock file locks nothing.

#include <filesystem>
#include <memory>

#include "types/core_error.hpp"

namespace velmora {

inline constexpr const char* instance_lock_file_name = "instance.lock";
inline constexpr const char* instance_running_message = "Another instance is already running";

class InstanceLock {
 public:
  // Creates <data_dir>/instance.lock when missing and locks it. IoError
  // "Another instance is already running" when another holder has it;
  // IoError with the system's reason when the file cannot be opened.
  static CoreResult<std::shared_ptr<InstanceLock>> acquire(const std::filesystem::path& data_dir);

  explicit InstanceLock(int fd) : fd_(fd) {}
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  int fd_;
};

}  // namespace velmora
