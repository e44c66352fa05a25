/*
 * Works out file names for new downloads, from offered names, the address or a probe of the
 * server. saved_names answers in advance what a group of files would be called, checking the store
 * and the names already given out in the same question, but making no request.
 * address_download_record builds the record itself and may probe the server for its name; finding
 * a free name is left to its caller.
 */
#include "core/address_name.hpp"

#include <set>
#include <string_view>
#include <utility>

#include "core/core.hpp"
#include "core/manager/unique_name.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/filename.hpp"
#include "core/transfer/probe.hpp"

namespace velmora {

namespace {

// Empty text counts as blank too.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

std::string name_for_address(const HttpClient& client, const std::string& address,
                             const Url& parsed, const std::optional<std::string>& referrer,
                             const std::optional<std::string>& cookies) {
  std::string name = address_file_name(parsed);
  // An extension is taken as proof of a usable name, which saves the request. For example,
  // "/files/a.zip" is settled here, while "/download" goes on to the probe.
  if (split_extension(name).extension) return name;

  auto probed = probe_url(client, parsed, referrer, cookies);
  const auto log = log::logger(core_log_target);
  if (!probed) {
    log->debug("[add_download] Could not probe '{}' for a better filename ({}), keeping '{}'",
               address, core_error_message(probed.error()), name);
    return name;
  }
  // A blank answer would leave the download without a usable name, so the address's own stays.
  if (is_blank(probed->filename)) return name;
  if (probed->filename != name) {
    log->info("[add_download] Resolved filename '{}' → '{}' from response headers", name,
              probed->filename);
  }
  return std::move(probed->filename);
}

std::string offered_file_name(const std::vector<std::string>& names, std::string_view url) {
  for (const std::string& name : names) {
    // A name that sanitizing leaves nothing of is skipped, and the next one gets its turn.
    if (std::optional<std::string> clean = sanitize_filename(name)) return std::move(*clean);
  }
  const std::optional<Url> parsed = Url::parse(url);
  return parsed ? address_file_name(*parsed) : std::string("download");
}

CoreResult<std::vector<SavedName>> saved_names(const Core& core,
                                               const std::vector<FileNameQuestion>& files,
                                               const std::filesystem::path& destination) {
  auto folder = core.add_folder(destination);
  if (!folder) return fail(std::move(folder).error());
  Persistence& store = *core.download_manager->pool();
  // The names chosen so far for files added together, as the batch's add
  // keeps them: the store learns them only when the batch is stored.
  std::set<std::string> chosen;
  std::vector<SavedName> answer;
  answer.reserve(files.size());
  for (const FileNameQuestion& file : files) {
    std::string name = offered_file_name(file.names, file.url);
    // A name is taken if an earlier file of this question got it or the store holds it for this
    // folder. A failed store lookup counts as not taken, so the question still gets an answer.
    const NameTaken taken = [&](const std::string& candidate) {
      if (!file.alone && chosen.contains(candidate)) return true;
      auto stored = store.filename_taken(candidate, folder.value(), std::nullopt);
      return stored.ok() && stored.value();
    };
    std::string saved_as = find_free_filename_where(taken, name, folder.value());
    // The free name is remembered, not the offered one: if two files both offer "a.bin", the
    // second finds the first one's choice in the set and gets another. A file marked alone neither
    // reads nor extends the set.
    if (!file.alone) chosen.insert(saved_as);
    answer.push_back({std::move(name), std::move(saved_as)});
  }
  return answer;
}

// Moves the URL, cookies and referrer out of `entry`, so the caller must not read them after a
// success. An invalid address returns before anything is moved. May block on a network request
// when no probed name is usable.
CoreResult<Download> address_download_record(const HttpClient& client, BatchDownloadRequest& entry,
                                             const std::filesystem::path& destination,
                                             const Uuid& queue_id,
                                             const std::optional<Uuid>& category_id) {
  const std::optional<Url> parsed = Url::parse(entry.url);
  if (!parsed) return fail(CoreError::invalid_url(entry.url));
  const ProbedInfo probed = entry.probed_info.value_or(ProbedInfo{});
  std::optional<std::string> name;
  if (probed.filename) name = sanitize_filename(*probed.filename);
  // Has to run before the moves below, as it still reads the entry's URL, referrer and cookies.
  if (!name) name = name_for_address(client, entry.url, *parsed, entry.referrer, entry.cookies);

  Download record = new_download(std::move(entry.url), destination, queue_id);
  record.filename = std::move(*name);
  // Size and final URL come only from what the page probed; the probe made for the name hands back
  // nothing but the name.
  record.size = probed.size;
  record.final_url = probed.final_url;
  record.status = DownloadStatus::Queued;
  record.cookies = std::move(entry.cookies);
  record.referrer = std::move(entry.referrer);
  record.category_id = category_id;
  return record;
}

}  // namespace velmora
