#pragma once

// The updater facility without the shell: check the one endpoint, keep the
// offered update, download and verify its package, install it. Every
// answer is a value; the shell runs these off the GTK thread.
//
// No request is made when no endpoint was configured at build time or for
// a system install: check then answers "no update".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/desktop/update/https_fetch.hpp"
#include "apps/desktop/update/update_manifest.hpp"
#include "apps/desktop/update/version_probe.hpp"
#include "types/result.hpp"

namespace velmora {

inline constexpr std::size_t max_manifest_bytes = 1024 * 1024;
inline constexpr std::size_t max_package_bytes = 256u * 1024 * 1024;

struct UpdaterSettings {
  std::string endpoint;    // empty: updates are off
  std::string public_key;  // base64 of the minisign public-key file
  std::string platform;    // the manifest's platform key of this build
  std::string running_version;
  std::filesystem::path executable;  // the path saved at start
  std::filesystem::path download_dir;
  // What each fetch may take, in bytes and time; tests narrow them.
  FetchBounds manifest_bounds{.max_bytes = max_manifest_bytes};
  FetchBounds package_bounds{.max_bytes = max_package_bytes,
                             .total_timeout = std::chrono::seconds(900)};
};

// What check answers the page: {rid, version, date?, body?}.
struct UpdateOffer {
  std::uint64_t rid = 0;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
};

nlohmann::json update_offer_json(const UpdateOffer& offer);

class Updater {
 public:
  Updater(UpdaterSettings settings, std::shared_ptr<UpdateFetcher> fetcher, VersionProbe probe);

  bool system_install() const;
  // Nothing when there is no newer version (or updates are off).
  Result<std::optional<UpdateOffer>, std::string> check();
  // `rid`: the offer's id; nothing means the last offer.
  Status<std::string> download(std::optional<std::uint64_t> rid);
  Status<std::string> install(std::optional<std::uint64_t> rid);
  Status<std::string> download_and_install(std::optional<std::uint64_t> rid);

 private:
  struct Pending {
    UpdateOffer offer;
    UpdateManifest manifest;
    std::optional<std::filesystem::path> package;
  };
  Result<Pending, std::string> pending(std::optional<std::uint64_t> rid) const;
  Result<std::string, std::string> read_package(const std::filesystem::path& path) const;
  Status<std::string> verify(const Pending& update, std::string_view package) const;

  UpdaterSettings settings_;
  std::shared_ptr<UpdateFetcher> fetcher_;
  VersionProbe probe_;
  mutable std::mutex mutex_;
  std::optional<Pending> pending_;
  std::uint64_t next_rid_ = 1;
};

}  // namespace velmora
