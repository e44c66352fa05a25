/*
 * Turns link text into new-download dialogs. A payload is split into lines, lines that are not
 * add-download links are skipped, and each remaining one gives an optional address and a dialog of
 * its own. Links found among a launch's arguments are joined with the same line feed that the
 * splitting relies on.
 */
#include "apps/desktop/host/deep_link.hpp"

#include <algorithm>
#include <cctype>

#include "apps/desktop/state/new_download_dialog.hpp"
#include "types/url.hpp"
#include "types/utf8.hpp"

namespace velmora {
namespace {

constexpr std::string_view link_prefix = "velmora-downloader://";
constexpr std::string_view add_download = "add-download";

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A '\r' is dropped only as part of "\r\n": "a\r\nb\r" gives "a" and "b\r". A final line feed
    // adds no empty line.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// The line must already begin with link_prefix, which parse_deep_links checks; the search for '?'
// starts after it.
std::optional<std::string> address_of(std::string_view line) {
  const std::size_t question = line.find('?', link_prefix.size());
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = line.substr(question + 1);
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (piece.substr(0, 4) == "url=") {
      // Pieces are cut at '&' before decoding, so an encoded one survives: "?x=1&url=a%26b" gives
      // "a&b". The first "url=" decides, even when its value is empty or not UTF-8.
      std::string decoded = percent_decode(piece.substr(4));
      if (!is_valid_utf8(decoded)) return std::nullopt;
      return decoded;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query = query.substr(amp + 1);
  }
}

}  // namespace

std::vector<std::optional<std::string>> parse_deep_links(std::string_view payload) {
  std::vector<std::optional<std::string>> links;
  for (const std::string_view line : split_lines(payload)) {
    if (line.substr(0, link_prefix.size()) != link_prefix) continue;
    // Only the beginning is compared, so "add-download/?url=a" is accepted as well.
    if (line.substr(link_prefix.size(), add_download.size()) != add_download) continue;
    // A link without a usable address still gets an entry, and so still opens a dialog.
    links.push_back(address_of(line));
  }
  return links;
}

void handle_deep_link(ShellPort& shell, std::string_view payload) {
  for (const auto& address : parse_deep_links(payload)) {
    if (!shell.app_state()) continue;
    (void)show_new_download_dialog(shell, address);
  }
}

std::string links_among_arguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& argument : arguments) {
    const std::string_view text(argument);
    // The length test comes first, so that the index and the comparison below stay inside the
    // argument.
    if (text.size() <= link_scheme.size() || text[link_scheme.size()] != ':') continue;
    const bool ours =
        std::equal(link_scheme.begin(), link_scheme.end(), text.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    if (!ours) continue;
    if (!joined.empty()) joined += '\n';
    joined += argument;
  }
  return joined;
}

}  // namespace velmora
