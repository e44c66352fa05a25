// What the page learnt by probing an address, laid over the record the
// engine add stored for it.

#include <utility>

#include "core/core.hpp"
#include "core/transfer/filename.hpp"

namespace velmora {

CoreResult<Download> Core::apply_probed_info(Download record, const ProbedInfo& probed) const {
  std::optional<std::string> wanted;
  if (probed.filename) wanted = sanitize_filename(*probed.filename);
  bool other_changes = false;
  if (probed.size) {
    record.size = probed.size;
    other_changes = true;
  }
  if (probed.final_url) {
    record.final_url = probed.final_url;
    other_changes = true;
  }
  auto saved = download_manager->save_with_wanted_name(record, wanted, other_changes);
  if (!saved) return fail(std::move(saved).error());
  if (saved.value()) event_tx.send(events::DownloadUpdated{clone_download(record)});
  return record;
}

}  // namespace velmora
