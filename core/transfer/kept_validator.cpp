/*
 * Decides under one mutex whether an answer may add bytes to the parts on disk. open() picks the
 * starting state from the validator file, each answer then passes through admit(), and
 * start_afresh() lets the next answer name the version again. The state is the pair known_ and
 * fresh_: a known validator is compared with the answer; with none known, a set fresh_ means the
 * answer's own validator is recorded, and a clear one lets the answer through unchecked.
 */
#include "core/transfer/kept_validator.hpp"

#include <utility>

#include "core/runtime/log.hpp"
#include "core/transfer/download_task.hpp"
#include "core/transfer/part_files.hpp"
#include "core/transfer/validator_file.hpp"

namespace velmora {
namespace {

std::shared_ptr<spdlog::logger> task_log() {
  return log::logger(download_task_log_target);
}

}  // namespace

VersionChange version_change(const ResourceValidator& kept, const HttpHeaders& headers) {
  const auto now = headers.text(validator_header_name(kept.kind));
  return VersionChange{kept, now ? std::optional<std::string>(*now) : std::nullopt};
}

KeptValidator::KeptValidator(std::filesystem::path file, std::optional<ResourceValidator> known,
                             bool fresh, bool restarted)
    : file_(std::move(file)), known_(std::move(known)), fresh_(fresh), restarted_(restarted) {}

std::shared_ptr<KeptValidator> KeptValidator::open(const std::filesystem::path& scratch_dir,
                                                   const Uuid& id, bool parts_hold_bytes,
                                                   bool restarted) {
  std::filesystem::path file = validator_file_path(scratch_dir, id);
  if (!parts_hold_bytes) {
    remove_validator_file(scratch_dir, id);
    return std::make_shared<KeptValidator>(std::move(file), std::nullopt, true, restarted);
  }
  auto kept = read_validator_file(file);
  if (!kept) {
    // Without it the parts cannot be checked, but they are not lost either.
    task_log()->warn("Cannot read the validator of the received bytes: {}",
                     core_error_message(kept.error()));
    // Not fresh, although no validator is known: the parts hold bytes, and the next answer's
    // validator might not describe them.
    return std::make_shared<KeptValidator>(std::move(file), std::nullopt, false, restarted);
  }
  return std::make_shared<KeptValidator>(std::move(file), std::move(kept).value(), false,
                                         restarted);
}

void KeptValidator::start_afresh(bool restarted) {
  std::lock_guard lock(mutex_);
  remove_validator_file(file_);
  known_.reset();
  fresh_ = true;
  restarted_ = restarted_ || restarted;
}

// Hands out a copy, so the caller can use it after the lock is released while another segment
// changes known_.
std::optional<ResourceValidator> KeptValidator::known() const {
  std::lock_guard lock(mutex_);
  return known_;
}

CoreResult<std::optional<VersionChange>> KeptValidator::admit(const HttpHeaders& headers) {
  std::lock_guard lock(mutex_);
  if (known_) {
    if (compare_validator(*known_, headers) != ValidatorMatch::other) {
      return std::optional<VersionChange>();
    }
    VersionChange change = version_change(*known_, headers);
    // known_ stays as it is here, so other segments' differing answers report the change too until
    // start_afresh() clears it.
    if (!restarted_) return std::optional<VersionChange>(std::move(change));
    task_log()->warn(
        "The server's {} of this file changes between requests ({} before, {} now): going on "
        "with the size checks alone",
        validator_header_name(change.kept.kind), change.kept.value, change.now.value_or("none"));
    remove_validator_file(file_);
    known_.reset();
    fresh_ = false;
    return std::optional<VersionChange>();
  }
  if (!fresh_) return std::optional<VersionChange>();
  if (auto named = validator_of(headers)) {
    // Written before known_ and fresh_ change: after a failed write the state is still fresh, and
    // the next answer tries again.
    if (auto written = write_validator_file(file_, *named); !written) {
      return fail(std::move(written).error());
    }
    task_log()->info("Keeping the validator of the file: {}: {}",
                     validator_header_name(named->kind), named->value);
    known_ = std::move(named);
  }
  // Later answers cannot vouch for bytes this one wrote without a validator.
  fresh_ = false;
  return std::optional<VersionChange>();
}

}  // namespace velmora
