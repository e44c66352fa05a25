/*
 * Works out which cookies and page address may go with a request to one target. page_headers_for
 * parses the download's address and compares origins for the cookies, then leaves the Referer to
 * referrer_for, which answers with nothing, the whole address or the bare origin. No state is kept
 * between calls, so the answer holds only for the target given.
 */
#include "core/net/page_headers.hpp"

#include <fmt/format.h>

namespace velmora {
namespace {

bool is_http_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

std::string origin_text(const Url& url) {
  if (const auto port = url.port())
    return fmt::format("{}://{}:{}", url.scheme(), url.host(), *port);
  return fmt::format("{}://{}", url.scheme(), url.host());
}

// The page's address as browsers send it: no user-info, no fragment.
std::string whole_referrer(const Url& page) {
  std::string text = origin_text(page);
  text += page.path();
  if (const auto query = page.query()) {
    text += '?';
    text += *query;
  }
  return text;
}

}  // namespace

bool same_origin(const Url& a, const Url& b) {
  // Comparing effective ports makes an https address without a port match one that writes 443.
  return a.scheme() == b.scheme() && a.host() == b.host() &&
         a.port_or_default() == b.port_or_default();
}

bool carries_site_identity(const Url& download, const Url& target) {
  return same_origin(download, target);
}

std::optional<std::string> referrer_for(std::string_view referrer, const Url& download,
                                        const Url& target) {
  const auto page = Url::parse(referrer);
  if (!page || !is_http_scheme(page->scheme()) || !page->has_host()) return std::nullopt;
  // From an https page nothing goes in clear text, not even to the
  // download's own origin: the page's address may hold a token.
  if (page->scheme() == "https" && target.scheme() != "https") return std::nullopt;
  // Reached only after the downgrade check above, which therefore also overrules a matching
  // origin.
  if (same_origin(download, target) || same_origin(*page, target)) return whole_referrer(*page);
  return origin_text(*page) + "/";
}

RequestHeaders page_headers_for(const PageContext& page, const Url& target) {
  RequestHeaders headers;
  const auto download = Url::parse(page.download_url);
  // Without a parsed address there is no origin to compare with, so the Referer is withheld too.
  if (!download) return headers;
  if (page.cookies && carries_site_identity(*download, target)) {
    headers.emplace_back("Cookie", *page.cookies);
  }
  if (page.referrer) {
    if (auto referrer = referrer_for(*page.referrer, *download, target)) {
      headers.emplace_back("Referer", std::move(*referrer));
    }
  }
  return headers;
}

}  // namespace velmora
