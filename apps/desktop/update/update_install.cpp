/*
 * Swaps the executable for a new one and can undo it, keeping its state in files beside the
 * executable. install_executable unpacks and probes a temporary copy, keeps the current program as
 * .old, writes the marker and renames the copy into place, in that order, so a failure before the
 * last rename leaves the current program where it was. Later starts read the marker through
 * begin_trial_start, which lets the trial run until end_trial or calls roll_back_update.
 */
#include "apps/desktop/update/update_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace velmora {
namespace {

constexpr std::string_view trial_installed = "installed\n";
constexpr std::string_view trial_started = "started\n";

std::string system_text() {
  return std::strerror(errno);
}

// write may take only part of the data, so the loop goes on with the rest; a call interrupted by a
// signal is repeated.
Status<std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t wrote = write(fd, data.data(), data.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return fail(system_text());
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return Unit{};
}

// Makes renames in the folder last through a power loss. Best effort: the install or rollback has
// already happened, so a failure here is not reported.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[64];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > 256) break;
  }
  return text;
}

bool write_small_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write_all(fd, text).ok() && fsync(fd) == 0;
  close(fd);
  return written;
}

std::string without_v(std::string_view version) {
  if (!version.empty() && version[0] == 'v') version.remove_prefix(1);
  return std::string(version);
}

}  // namespace

std::filesystem::path previous_executable(const std::filesystem::path& executable) {
  return executable.string() + ".old";
}

std::filesystem::path trial_marker(const std::filesystem::path& executable) {
  return executable.string() + ".trial";
}

Result<std::string, std::string> gunzip(std::string_view packed, std::size_t limit) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    return fail(std::string("Cannot unpack the update"));
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  int state = Z_OK;
  char buffer[65536];
  while (state == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    state = inflate(&stream, Z_NO_FLUSH);
    if (state != Z_OK && state != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Checked after each piece of up to 64 KiB, so a small package that expands hugely is stopped
    // at most one piece past the limit.
    if (out.size() > limit) {
      inflateEnd(&stream);
      return fail(std::string("The update package unpacks to more than the size limit"));
    }
    // Input used up with room left in the buffer means the stream was cut short; state is still
    // Z_OK, so it is refused below.
    if (state == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  inflateEnd(&stream);
  if (state != Z_STREAM_END) return fail(std::string("The update package is not a gzip file"));
  return out;
}

Status<std::string> install_executable(const std::filesystem::path& executable,
                                       std::string_view package_gz, std::string_view version,
                                       const VersionProbe& probe) {
  auto unpacked = gunzip(package_gz, max_unpacked_executable);
  if (!unpacked) return fail(std::move(unpacked).error());

  const auto folder = executable.parent_path();
  std::string temporary =
      (folder / ("." + executable.filename().string() + ".new-XXXXXX")).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return fail(fmt::format("Cannot write the update into {}: {}", folder.string(), system_text()));
  }
  const auto discard = [&](std::string text) -> Status<std::string> {
    unlink(temporary.c_str());
    return fail(std::move(text));
  };
  auto written = write_all(fd, *unpacked);
  // mkostemp creates the file with mode 0600, so it needs the execute bits before the probe. The
  // sync comes before the rename, so that after a crash the final name does not point at unwritten
  // data.
  if (written && (fchmod(fd, 0755) != 0 || fsync(fd) != 0)) written = fail(system_text());
  // Closed before the probe, because Linux refuses to execute a file that is still open for
  // writing.
  close(fd);
  if (!written) {
    return discard(
        fmt::format("Cannot write the update into {}: {}", folder.string(), written.error()));
  }

  auto answered = probe(temporary);
  if (!answered) return discard(std::move(answered).error());
  // A leading v is ignored on either side: v1.2.0 matches 1.2.0, but 1.2.0+abc does not.
  if (without_v(*answered) != without_v(version)) {
    return discard(
        fmt::format("The new program answers version {}, not {}", *answered, without_v(version)));
  }

  // The old file stays reachable as <exe>.old: linked under a temporary
  // name first, so an older .old is replaced in one step.
  const auto old = previous_executable(executable);
  const std::string old_link = temporary + ".old";
  if (link(executable.c_str(), old_link.c_str()) != 0 ||
      rename(old_link.c_str(), old.c_str()) != 0) {
    const std::string text = system_text();
    unlink(old_link.c_str());
    return discard(fmt::format("Cannot keep the current program as {}: {}", old.string(), text));
  }
  // Written before the new program takes over the path, so it cannot start there without a trial.
  if (!write_small_file(trial_marker(executable), trial_installed)) {
    return discard(fmt::format("Cannot write the update's trial marker: {}", system_text()));
  }
  if (rename(temporary.c_str(), executable.c_str()) != 0) {
    const std::string text = system_text();
    std::error_code ignored;
    std::filesystem::remove(trial_marker(executable), ignored);
    return discard(fmt::format("Cannot put the update in place: {}", text));
  }
  sync_folder(folder);
  return Unit{};
}

// After an install the marker says installed; the first start changes it to started and is on
// trial. If end_trial has not removed it, the second start reads started and rolls back. Other
// content, or a marker that cannot be rewritten, leads there too. A failed rollback answers none,
// as nothing was restored.
TrialStart begin_trial_start(const std::filesystem::path& executable) {
  const auto marker = trial_marker(executable);
  std::error_code error;
  if (!std::filesystem::exists(marker, error)) return TrialStart::none;
  if (read_small_file(marker) == trial_installed && write_small_file(marker, trial_started)) {
    return TrialStart::on_trial;
  }
  // The start before this one never reached the page.
  return roll_back_update(executable) ? TrialStart::rolled_back : TrialStart::none;
}

void end_trial(const std::filesystem::path& executable) {
  std::error_code ignored;
  std::filesystem::remove(trial_marker(executable), ignored);
}

// The rename uses up the .old file, so one install can be undone once. The marker is removed on
// failure too; otherwise each later start would try again.
Status<std::string> roll_back_update(const std::filesystem::path& executable) {
  const auto old = previous_executable(executable);
  std::error_code ignored;
  if (rename(old.c_str(), executable.c_str()) != 0) {
    const std::string text = system_text();
    std::filesystem::remove(trial_marker(executable), ignored);
    return fail(fmt::format("Cannot restore {}: {}", old.string(), text));
  }
  std::filesystem::remove(trial_marker(executable), ignored);
  sync_folder(executable.parent_path());
  return Unit{};
}

// The folder counts too, because the temporary file, the link and the renames change its entries.
bool is_system_install(const std::filesystem::path& executable) {
  return access(executable.c_str(), W_OK) != 0 ||
         access(executable.parent_path().c_str(), W_OK) != 0;
}

}  // namespace velmora
