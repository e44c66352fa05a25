/*
 * Fills address and label only; the other fields keep their defaults.
 */
#include "core/media/media_variant.hpp"

#include <utility>

namespace velmora {

MediaVariant direct_media_variant(std::string url) {
  MediaVariant variant;
  variant.url = std::move(url);
  variant.label = "Direct";
  return variant;
}

}  // namespace velmora
