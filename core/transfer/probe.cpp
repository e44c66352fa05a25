/*
 * Asks a server about an address with a HEAD request and, when that yields no size, with a GET for
 * the first byte, then merges both answers into one result. A disposition or type from the HEAD
 * takes precedence and the GET only fills the gaps, whereas the GET's range findings may overwrite
 * resumability. The file name is settled last, because the disposition and the media type it is
 * built from can come from either answer. A login demand on the HEAD ends the probe early with a
 * successful but sparse result.
 */
#include "core/transfer/probe.hpp"

#include <fmt/format.h>

#include "core/net/content_type_extension.hpp"
#include "core/net/page_headers.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/filename.hpp"
#include "types/url.hpp"

namespace velmora {
namespace {

constexpr std::string_view kLogTarget = "velmora_core::engine::manager";

// Returns a view into the caller's characters, so it must not outlive them.
std::string_view trim_white_space(std::string_view text) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Copies the header text, because `disposition` and the result live on after the GET's response,
// which ends with its block.
std::optional<std::string> as_string(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The name a Content-Disposition offers, cleaned; none when it offers
// nothing usable (the address then names the file).
std::optional<std::string> name_from_disposition(const std::optional<std::string>& disposition) {
  if (!disposition) return std::nullopt;
  auto offered = filename_from_content_disposition(*disposition);
  // A name of nothing but white space counts as none. Trimming serves this test only:
  // sanitize_filename gets the untrimmed text.
  if (!offered || trim_white_space(*offered).empty()) return std::nullopt;
  return sanitize_filename(*offered);
}

std::string with_extension_from_type(std::string name,
                                     const std::optional<std::string>& content_type) {
  // An extension already in the name wins, even where the media type suggests another.
  if (!content_type || split_extension(name).extension) return name;
  const auto extension = extension_for_content_type(*content_type);
  if (!extension) return name;
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // With the trailing dots and spaces gone, "report " and the extension "pdf" give "report.pdf"
  // and not "report .pdf".
  return fmt::format("{}.{}", name, *extension);
}

// What the ranged GET adds to a HEAD answer that gave no size.
struct RangedGetFindings {
  std::optional<std::uint64_t> size;
  bool resumable = false;
};

// `findings` comes in holding what the HEAD gave and is changed only where this answer settles
// something. The status is looked at after Content-Range, so it has the last word on `resumable`.
void read_ranged_get(const HttpResponse& answer, RangedGetFindings& findings) {
  const auto log = log::logger(kLogTarget);
  log->info("Partial GET response status: {}", http_status_text(answer.status));
  if (const auto range = answer.headers.text("Content-Range")) {
    log->info("Content-Range header: {}", *range);
    const auto slash = range->rfind('/');
    // The total stands after the last slash: "bytes 0-0/5000" yields "5000". A total that does not
    // parse as a number leaves the findings as they were.
    const auto total = slash == std::string_view::npos ? *range : range->substr(slash + 1);
    if (const auto size = parse_header_number(total)) {
      findings.size = size;
      findings.resumable = true;
      log->info("Got size from Content-Range: {} bytes", *size);
    }
  }
  if (answer.status == 200) {
    // A server that ignores Range sends the whole resource; a small length
    // is more likely an error page than the file.
    if (const auto length = answer.headers.number("Content-Length"); length && *length > 1024) {
      // A length of 1024 is still turned down, 1025 is taken.
      findings.size = length;
      log->info("Got size from full GET Content-Length: {} bytes", *length);
    }
    // Overrides even an "Accept-Ranges: bytes" from the HEAD: the server was asked for a range and
    // did not apply it.
    findings.resumable = false;
    log->info("Server doesn't support Range requests (likely streaming/dynamic content)");
  } else if (answer.status == 206) {
    findings.resumable = true;
  }
}

// The form every caller shows for an HTTP status it does not accept.
CoreError refused_error(unsigned status) {
  // A status without a known phrase still gets a readable text, so the error's message is not
  // blank.
  const std::string_view phrase = http_reason_phrase(status);
  return CoreError::server(static_cast<std::uint16_t>(status),
                           std::string(phrase.empty() ? "Unknown status" : phrase));
}

}  // namespace

nlohmann::ordered_json probe_result_to_json(const ProbeResult& result) {
  auto optional_text = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so the sequence of these assignments is the key order of
  // the output.
  json["url"] = result.url;
  json["final_url"] = optional_text(result.final_url);
  json["filename"] = result.filename;
  json["size"] =
      result.size ? nlohmann::ordered_json(*result.size) : nlohmann::ordered_json(nullptr);
  json["content_type"] = optional_text(result.content_type);
  json["resumable"] = result.resumable;
  json["error"] = optional_text(result.error);
  json["requires_auth"] = result.requires_auth;
  return json;
}

CoreResult<ProbeResult> probe_url(const HttpClient& client, const Url& url,
                                  const std::optional<std::string>& referrer,
                                  const std::optional<std::string>& cookies) {
  const auto log = log::logger(kLogTarget);
  // Only the logged address is redacted; the requests below use the full one.
  log->info("Probing URL: {}", redact_url_password(url.href()));

  HttpRequest head;
  head.method = HttpMethod::head;
  head.url = url.href();
  head.page = PageContext{url.href(), cookies, referrer};
  auto head_answer = client.perform(head);
  if (!head_answer) return fail(network_error(head_answer.error()));
  // Refers into `head_answer`, which therefore has to stay alive and unmoved until the end of the
  // function.
  const HttpResponse& answer = head_answer.value();

  ProbeResult result;
  result.url = url.href();
  result.final_url = answer.url;

  // Returns before the size, type and ranges are read, so those keep their defaults and the name
  // comes from the address alone.
  if (answer.status == 401 || answer.status == 403) {
    log->info("URL requires authentication (HTTP {})", answer.status);
    result.filename = address_file_name(url);
    result.requires_auth = true;
    return result;
  }

  // An error answer describes an error page, not the file: its length is
  // no size, and its type and name are the page's.
  const bool head_refused = answer.status >= 400;
  std::optional<std::string> disposition;
  if (!head_refused) {
    result.size = answer.headers.number("Content-Length");
    result.content_type = as_string(answer.headers.text("Content-Type"));
    disposition = as_string(answer.headers.utf8_text("Content-Disposition"));
    // A missing header compares unequal to "bytes", so silence about ranges counts as not
    // resumable until the GET shows otherwise.
    result.resumable = answer.headers.text("Accept-Ranges") == std::string_view("bytes");
  }

  // A refused HEAD also ends up here, as its length was not taken. If the HEAD gets 405 and the
  // GET 206 with "bytes 0-0/5000", the result has size 5000 and is resumable.
  if (!result.size) {
    log->info("HEAD didn't return Content-Length, trying partial GET...");
    HttpRequest get;
    // Starts where the HEAD's redirects ended, while the page context still names the probed
    // address.
    get.url = answer.url;
    // One byte is enough, since the Content-Range of a 206 answer states the total as well.
    get.headers = {{"Range", "bytes=0-0"}};
    get.page = PageContext{url.href(), cookies, referrer};
    auto get_answer = client.perform(get);
    if (!get_answer) {
      log->info("Partial GET failed (continuing without size): {}", get_answer.error().message);
      // After an accepted HEAD a failed GET costs only the size. After a refused one nothing is
      // known about the file, so the HEAD's status becomes the error.
      if (head_refused) return fail(refused_error(answer.status));
    } else {
      const HttpResponse& ranged = get_answer.value();
      // Neither request reached the file: there is nothing to describe.
      if (head_refused && (ranged.status < 200 || ranged.status > 299)) {
        log->info("Partial GET response status: {}", http_status_text(ranged.status));
        return fail(refused_error(ranged.status));
      }
      if (!disposition) disposition = as_string(ranged.headers.utf8_text("Content-Disposition"));
      if (!result.content_type)
        result.content_type = as_string(ranged.headers.text("Content-Type"));
      RangedGetFindings findings{result.size, result.resumable};
      read_ranged_get(ranged, findings);
      result.size = findings.size;
      result.resumable = findings.resumable;
    }
  }

  // The fallback name is taken from the probed address, not from the one the redirects led to.
  std::string name = name_from_disposition(disposition).value_or(address_file_name(url));
  result.filename = with_extension_from_type(std::move(name), result.content_type);
  return result;
}

// Probes without a referrer or cookies, as the defaults of the overload above apply.
CoreResult<ProbeResult> probe_url(const HttpClient& client, std::string_view address) {
  auto url = Url::parse_or_error(address);
  if (!url) return fail(CoreError::invalid_url(std::string(url_error_message(url.error()))));
  return probe_url(client, url.value());
}

}  // namespace velmora
