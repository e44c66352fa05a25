#pragma once

// The private scratch folder of one streaming download. Besides the segment
// files it holds the joined stream and the remux's output until they are
// moved into the download folder, so nothing is ever written under a name
// in the user's folder: a link planted there is never followed, and a file
// that appears there meanwhile is never replaced.
//
// The folder is made 0700 and must be a real directory of this user; the
// files inside are created afresh (O_CREAT|O_EXCL|O_NOFOLLOW) after
// whatever stood at their name was removed.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>

#include "types/core_error.hpp"

namespace velmora {

inline constexpr const char* kJoinedStreamName = "joined.ts";
// A stream's separate audio rendition, joined apart from the picture.
inline constexpr const char* kJoinedAudioName = "audio.ts";
inline constexpr const char* kRemuxOutputName = "remux.mp4";

// An open descriptor, closed when destroyed.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  // Closes now; false (errno set) when closing reported an error.
  bool close();

 private:
  int fd_ = -1;
};

class ScratchFolder {
 public:
  // Creates the folder (and missing parents) or opens the one there.
  // IoError when it cannot, or when the path is a link, not a directory,
  // or another user's.
  static CoreResult<ScratchFolder> open(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return dir_.get(); }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

  // A new empty file `name` open for writing; whatever was at the name is
  // removed first (a link itself, never its target).
  CoreResult<FileDescriptor> create_fresh(const std::string& name) const;
  // Removes `name` when present (a link itself, never its target).
  void remove(const std::string& name) const;

 private:
  ScratchFolder(std::filesystem::path path, FileDescriptor dir)
      : path_(std::move(path)), dir_(std::move(dir)) {}

  std::filesystem::path path_;
  FileDescriptor dir_;
};

}  // namespace velmora
