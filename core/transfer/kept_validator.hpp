#pragma once

// The validator of the bytes a download holds on disk, shared by the
// segments of one start. The first answer that starts writing bytes of a
// fresh download names the version; from then on every answer that is to
// add bytes must not show another one, so that a file replaced on the
// server (even by one of the same size) is never joined onto the old bytes.
//
// Some servers vary their validators between requests for the very same
// file (a different ETag per backend, a Last-Modified of "now"). The first
// change a start meets therefore restarts the download afresh; a change met
// after that restart shows that the validators cannot be trusted for this
// file, and the download goes on with the size checks alone.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/net/http_headers.hpp"
#include "core/net/resource_validator.hpp"
#include "types/core_error.hpp"
#include "types/uuid.hpp"

namespace velmora {

// An answer that shows another version than the bytes on disk.
struct VersionChange {
  ResourceValidator kept;
  // The answer's value in the kept validator's header; none when it has
  // none (or not as visible text).
  std::optional<std::string> now;
};

// The change an answer with `headers` shows against `kept`.
VersionChange version_change(const ResourceValidator& kept, const HttpHeaders& headers);

class KeptValidator {
 public:
  // `known`: the validator of the bytes on disk. `fresh`: no part holds
  // bytes yet, so the first answer names the version (and is kept in
  // `file`). `restarted`: this start already began the file afresh once
  // because its version changed, so a further change is not believed.
  KeptValidator(std::filesystem::path file, std::optional<ResourceValidator> known, bool fresh,
                bool restarted = false);

  // What the scratch directory keeps for the download. When no part holds
  // bytes, a kept file is stale and removed; when parts hold bytes but no
  // validator was kept (the server gave none, or its validators proved
  // unreliable), nothing is checked.
  static std::shared_ptr<KeptValidator> open(const std::filesystem::path& scratch_dir,
                                             const Uuid& id, bool parts_hold_bytes,
                                             bool restarted = false);

  std::optional<ResourceValidator> known() const;

  // The check of an answer about to write bytes: nullopt when they belong
  // with those on disk (an answer that shows nothing is taken at its
  // word). The first answer of a fresh download keeps its validator; failing
  // to keep it is an error, and nothing may be written then. After a
  // restart a change is not reported: the validator is dropped (file
  // included, so later starts send no If-Range), with a WARN line, and
  // nothing is checked any more.
  CoreResult<std::optional<VersionChange>> admit(const HttpHeaders& headers);

  // The parts are gone and the download starts afresh: the next answer
  // names the version. `restarted` as for the constructor; it is never
  // taken back once set.
  void start_afresh(bool restarted);

 private:
  mutable std::mutex mutex_;
  std::filesystem::path file_;
  std::optional<ResourceValidator> known_;
  bool fresh_;
  bool restarted_;
};

}  // namespace velmora
