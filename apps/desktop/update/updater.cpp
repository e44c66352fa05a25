/*
 * Carries one update from check through download to install, with the offer kept in pending_
 * between the steps. check fills it, download adds the path of the verified package, and install
 * needs that path. download and install work on a copy taken under mutex_, so the lock is not held
 * during fetches, file work or the version probe.
 */
#include "apps/desktop/update/updater.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "apps/desktop/update/minisign_verify.hpp"
#include "apps/desktop/update/update_install.hpp"

namespace velmora {

nlohmann::json update_offer_json(const UpdateOffer& offer) {
  nlohmann::json value = {{"rid", offer.rid}, {"version", offer.version}};
  if (offer.date) value["date"] = *offer.date;
  if (offer.body) value["body"] = *offer.body;
  return value;
}

Updater::Updater(UpdaterSettings settings, std::shared_ptr<UpdateFetcher> fetcher,
                 VersionProbe probe)
    : settings_(std::move(settings)), fetcher_(std::move(fetcher)), probe_(std::move(probe)) {}

bool Updater::system_install() const {
  return is_system_install(settings_.executable);
}

Result<std::optional<UpdateOffer>, std::string> Updater::check() {
  if (settings_.endpoint.empty() || system_install()) return std::optional<UpdateOffer>();
  const auto running = parse_semantic_version(settings_.running_version);
  if (!running) {
    return fail(fmt::format("The running version {} is not semantic", settings_.running_version));
  }
  auto text = fetcher_->fetch(settings_.endpoint, settings_.manifest_bounds);
  if (!text) return fail(std::move(text).error());
  auto manifest = parse_update_manifest(*text, settings_.platform);
  if (!manifest) return fail(std::move(manifest).error());
  // Equal or lower precedence is no offer: with 1.2.0 running, neither 1.2.0+abc nor 1.2.0-beta.1
  // is offered. An offer from an earlier check then stays pending.
  if (compare_precedence(manifest->semantic, *running) <= 0) return std::optional<UpdateOffer>();

  std::lock_guard lock(mutex_);
  Pending update;
  // Each offer gets a new rid, even for the same version, so the id of an earlier offer stops
  // working once this one replaces it.
  update.offer = UpdateOffer{next_rid_++, manifest->version, manifest->date, manifest->notes};
  update.manifest = std::move(manifest).value();
  pending_ = update;
  return std::optional<UpdateOffer>(update.offer);
}

Result<Updater::Pending, std::string> Updater::pending(std::optional<std::uint64_t> rid) const {
  std::lock_guard lock(mutex_);
  if (!pending_) return fail(std::string("No update was offered"));
  if (rid && *rid != pending_->offer.rid) return fail(fmt::format("Unknown update {}", *rid));
  return *pending_;
}

// Both download and install go through this check; a key that does not parse fails it before the
// package is looked at.
Status<std::string> Updater::verify(const Pending& update, std::string_view package) const {
  auto key = parse_minisign_public_key(settings_.public_key);
  if (!key) return fail(std::move(key).error());
  return verify_minisign(package, update.manifest.signature, *key, update.manifest.semantic.text());
}

Status<std::string> Updater::download(std::optional<std::uint64_t> rid) {
  auto update = pending(rid);
  if (!update) return fail(std::move(update).error());
  auto package = fetcher_->fetch(update->manifest.url, settings_.package_bounds);
  if (!package) return fail(std::move(package).error());
  // Checked before anything is written, so a package that fails is not kept.
  if (auto verified = verify(*update, *package); !verified) return verified;

  std::error_code error;
  // An error here is not reported on its own; without the folder the write below fails.
  std::filesystem::create_directories(settings_.download_dir, error);
  const auto path = settings_.download_dir /
                    fmt::format("velmora-downloader-{}.gz", update->manifest.semantic.text());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(package->data(), static_cast<std::streamsize>(package->size()));
    // The flush pushes out buffered bytes, so a failed write shows up here and the path is not
    // recorded.
    if (!out.flush()) {
      return fail(fmt::format("Cannot keep the update in {}", settings_.download_dir.string()));
    }
  }
  std::lock_guard lock(mutex_);
  // The lock was free during the fetch, so a check may have replaced the offer: if rid 1 was
  // downloaded and rid 2 is now pending, the path must not be attached to rid 2.
  if (pending_ && pending_->offer.rid == update->offer.rid) pending_->package = path;
  return Unit{};
}

Result<std::string, std::string> Updater::read_package(const std::filesystem::path& path) const {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("The downloaded update {} is gone", path.string()));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string data = std::move(bytes).str();
  if (data.size() > settings_.package_bounds.max_bytes) {
    return fail(std::string("The downloaded update is larger than the size limit"));
  }
  return data;
}

Status<std::string> Updater::install(std::optional<std::uint64_t> rid) {
  auto update = pending(rid);
  if (!update) return fail(std::move(update).error());
  if (!update->package) return fail(std::string("The update has not been downloaded"));
  auto package = read_package(*update->package);
  if (!package) return fail(std::move(package).error());
  // Verified again: the cached file may have changed since the download.
  if (auto verified = verify(*update, *package); !verified) return verified;
  return install_executable(settings_.executable, *package, update->manifest.semantic.text(),
                            probe_);
}

Status<std::string> Updater::download_and_install(std::optional<std::uint64_t> rid) {
  // A failed download ends here, so install does not go on with a package kept by an earlier
  // download.
  if (auto downloaded = download(rid); !downloaded) return downloaded;
  return install(rid);
}

}  // namespace velmora
