#pragma once

// A look at one address before anything is downloaded from it: where its
// redirects end, what the file would be called, how large it is, its media
// type, whether the server serves byte ranges and whether it wants a login.
// At most two requests (a HEAD, then a GET for one byte when the HEAD gave
// no size); no body is read, nothing is written, no engine state changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "types/core_error.hpp"

namespace velmora {

class Url;

struct ProbeResult {
  // The probed address as `Url` serialises it.
  std::string url;
  // The address of the HEAD answer after redirects.
  std::optional<std::string> final_url;
  // Never empty.
  std::string filename;
  std::optional<std::uint64_t> size;
  // The Content-Type text as received, parameters included.
  std::optional<std::string> content_type;
  bool resumable = false;
  // Only set by callers that turn a failed probe into a result.
  std::optional<std::string> error;
  // The HEAD request was answered 401 or 403.
  bool requires_auth = false;
};

// The object with every key, in declaration order, absent values as null.
nlohmann::ordered_json probe_result_to_json(const ProbeResult& result);

// Probes with the client's own headers and time-outs; adds no credentials,
// and `referrer` and `cookies`, when given, as the Referer and Cookie of
// both requests (what a browser handed the address over with: without them
// a site that needs its cookie answers the probe 403). Fails when the HEAD request gets no answer
// (NetworkError), and when the HEAD is answered 400 or above (401 and 403
// excepted: they ask for a login) and the ranged GET gets no 2xx answer
// either (ServerError with that status and its reason phrase). An error
// answer never lends the result its length, type or name. Logs its steps
// at INFO under "velmora_core::engine::manager". Blocks the calling thread.
CoreResult<ProbeResult> probe_url(const HttpClient& client, const Url& url,
                                  const std::optional<std::string>& referrer = std::nullopt,
                                  const std::optional<std::string>& cookies = std::nullopt);
// The same for an address text; one that does not parse fails with
// InvalidUrl before any request.
CoreResult<ProbeResult> probe_url(const HttpClient& client, std::string_view address);

}  // namespace velmora
