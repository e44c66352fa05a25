#include "apps/desktop/server/public_download.hpp"

#include "types/url.hpp"

namespace velmora {

std::string address_without_userinfo(std::string_view address) {
  if (auto url = Url::parse(address); url && url->has_host()) {
    if (url->username().empty() && url->password().empty()) return std::string(address);
    std::string out = url->scheme() + "://" + url->host();
    if (url->port()) out += ":" + std::to_string(*url->port());
    out += url->path();
    if (auto query = url->query()) out += "?" + std::string(*query);
    if (auto fragment = url->fragment()) out += "#" + std::string(*fragment);
    return out;
  }
  // Not an address we can read: cut whatever stands before an "@" in what
  // looks like its authority, so no password leaves with it.
  std::string text(address);
  const std::size_t start = text.find("://");
  if (start == std::string::npos) return text;
  const std::size_t end = text.find_first_of("/?#\\", start + 3);
  const std::size_t at = text.rfind('@', end == std::string::npos ? text.size() : end);
  if (at == std::string::npos || at < start + 3) return text;
  text.erase(start + 3, at + 1 - (start + 3));
  return text;
}

Download public_download(Download download) {
  download.url = address_without_userinfo(download.url);
  if (download.final_url) download.final_url = address_without_userinfo(*download.final_url);
  download.cookies.reset();
  return download;
}

}  // namespace velmora
