#include "core/store/queue_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "types/json_reader.hpp"
#include "types/utf8.hpp"

namespace velmora {

namespace {

// Saves and deletes of queue files never overlap, so two saves of one queue
// cannot interleave their bytes in the shared temporary file.
std::mutex& queue_files_mutex() {
  static std::mutex mutex;
  return mutex;
}

CoreError io_error(int error_number) {
  return CoreError::io(std::error_code(error_number, std::system_category()).message());
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the outcome (0 or an errno value).
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// "json" after the last point, and that point is not the first character.
bool has_json_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

// The whole file as UTF-8 text; nullopt when it is not a regular file or
// cannot be read. Opening without blocking keeps a FIFO from stalling.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Writes `text` to `temporary`, flushed to disk; 0 or an errno value.
int write_flushed(const std::filesystem::path& temporary, std::string_view text) {
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return errno;
  if (const int error = write_all(file.get(), text); error != 0) return error;
  if (::fsync(file.get()) != 0) return errno;
  return file.close();
}

// Makes the rename itself durable. File systems that cannot sync a
// directory still hold the renamed file, so failures here are not the
// save's failure.
void sync_directory(const std::filesystem::path& dir) {
  FileDescriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) (void)::fsync(directory.get());
}

}  // namespace

std::filesystem::path queue_file_path(const std::filesystem::path& data_dir, const Uuid& id) {
  return data_dir / queues_dir_name / (uuid_text(id) + ".json");
}

CoreResult<std::vector<Queue>> load_queue_files(const std::filesystem::path& data_dir) {
  const std::filesystem::path dir = data_dir / queues_dir_name;
  std::vector<Queue> queues;

  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return queues;

  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return fail(CoreError::io(error.message()));
  // A failed step ends the iteration with `error` set: the whole load fails.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (!has_json_extension(name)) continue;
    const auto text = read_text_file(dir / name);
    if (!text) continue;
    auto queue = deserialize_queue_text(*text);
    if (!queue) continue;
    queues.push_back(std::move(queue).value());
  }
  if (error) return fail(CoreError::io(error.message()));
  return queues;
}

CoreStatus save_queue_file(const std::filesystem::path& data_dir, const Queue& queue) {
  std::string text;
  try {
    text = json_text(serialize_queue(queue), 2);
  } catch (const std::exception& failure) {
    return fail(CoreError::serialization(failure.what()));
  }

  const std::filesystem::path path = queue_file_path(data_dir, queue.id);
  std::filesystem::path temporary = path;
  temporary += ".tmp";

  std::lock_guard lock(queue_files_mutex());
  if (const int error = write_flushed(temporary, text); error != 0) {
    ::unlink(temporary.c_str());
    return fail(io_error(error));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(io_error(error));
  }
  sync_directory(path.parent_path());
  return Unit{};
}

CoreStatus delete_queue_file(const std::filesystem::path& data_dir, const Uuid& id) {
  const std::filesystem::path path = queue_file_path(data_dir, id);
  std::lock_guard lock(queue_files_mutex());
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Unit{};
  if (::unlink(path.c_str()) != 0) return fail(io_error(errno));
  return Unit{};
}

}  // namespace velmora
