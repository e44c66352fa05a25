#pragma once

// Addresses as a browser reads them (WHATWG URL Standard): every download
// address, redirect target, playlist or manifest reference and credential
// match goes through this one parser, so that two texts naming the same
// resource compare equal once serialised.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/result.hpp"

namespace velmora {

enum class UrlError {
  TooLong,
  RelativeWithoutBase,
  RelativeWithOpaqueBase,
  EmptyHost,
  InvalidDomainCharacter,
  InvalidInternationalDomainName,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidPort,
};

// Short English text of a parse error, e.g. "invalid port number".
std::string_view url_error_message(UrlError error);

class Url {
 public:
  // Longer inputs are refused; browsers draw the same line.
  static constexpr std::size_t kMaxInputLength = 2 * 1024 * 1024;

  // An absolute address. Relative references need a base: see join().
  static std::optional<Url> parse(std::string_view input);
  static Result<Url, UrlError> parse_or_error(std::string_view input);

  // Resolves a reference (relative or absolute) against this address.
  std::optional<Url> join(std::string_view reference) const;
  Result<Url, UrlError> join_or_error(std::string_view reference) const;

  // The serialisation; stable: parsing it again gives the same text.
  const std::string& href() const { return href_; }

  // Lower-case, without the ":".
  const std::string& scheme() const { return scheme_; }
  // http, https, ws, wss, ftp and file.
  bool is_special() const;

  // Percent-encoded as they appear in href(); empty when absent.
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }

  bool has_host() const { return host_.has_value(); }
  // Serialised host: ASCII domain in lower case, dotted IPv4, IPv6 in
  // brackets; empty when the address has none.
  const std::string& host() const;
  // Present only when it differs from the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // The explicit port, else the scheme's default (none for unknown schemes).
  std::optional<std::uint16_t> port_or_default() const;

  // Percent-encoded; "/"-separated for hierarchical addresses, the raw text
  // after "scheme:" for opaque ones such as mailto: or data:.
  std::string_view path() const { return path_text_; }
  bool has_opaque_path() const { return opaque_path_; }
  // Still percent-encoded; empty for an opaque path.
  const std::vector<std::string>& path_segments() const { return path_; }

  // Without the leading "?" / "#"; absent differs from empty.
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  Url() = default;

  void serialise();
  std::string serialise_with_password(std::string_view password) const;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // segments of a hierarchical path
  std::string path_text_;          // serialised path (the whole opaque path)
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;

  friend std::string redact_url_password(std::string_view address);
};

// "%" followed by two hex digits becomes that byte; everything else, a lone
// "%" and "+" included, is kept. The result is bytes, not checked as UTF-8.
std::string percent_decode(std::string_view text);

// For log lines: an address whose user-info carries a password comes back
// serialised with "***" in place of the password; any other text comes back
// unchanged.
std::string redact_url_password(std::string_view address);

}  // namespace velmora
