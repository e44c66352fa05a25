#include "core/media/media_start.hpp"

namespace velmora {

CoreResult<Download> start_media_download(const Core& /*core*/, MediaStartRequest /*request*/) {
  return fail(CoreError::invalid_operation(media_unavailable_message));
}

}  // namespace velmora
