#pragma once

// The validator of the bytes a download holds on disk, shared by the
// segments of one start. The first answer that starts writing bytes of a
// fresh download names the version; from then on every answer that is to
// add bytes must not show another one, so that a file replaced on the
// server (even by one of the same size) is never joined onto the old bytes.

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
  // `file`).
  KeptValidator(std::filesystem::path file, std::optional<ResourceValidator> known, bool fresh);

  // What the scratch directory keeps for the download. When no part holds
  // bytes, a kept file is stale and removed; when parts hold bytes but no
  // validator was kept (the server gave none), nothing is checked.
  static std::shared_ptr<KeptValidator> open(const std::filesystem::path& scratch_dir,
                                             const Uuid& id, bool parts_hold_bytes);

  std::optional<ResourceValidator> known() const;

  // The check of an answer about to write bytes: nullopt when they belong
  // with those on disk (an answer that shows nothing is taken at its
  // word). The first answer of a fresh download keeps its validator; failing
  // to keep it is an error, and nothing may be written then.
  CoreResult<std::optional<VersionChange>> admit(const HttpHeaders& headers);

 private:
  mutable std::mutex mutex_;
  std::filesystem::path file_;
  std::optional<ResourceValidator> known_;
  bool fresh_;
};

}  // namespace velmora
