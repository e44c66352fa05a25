#include "apps/desktop/server/ws_messages.hpp"

#include <nlohmann/json.hpp>

#include "apps/desktop/server/unicode_trim.hpp"
#include "types/json_reader.hpp"
#include "types/utf8.hpp"

namespace velmora {

namespace {

template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

// How many bytes one U+FFFD stands for: the lead byte and the continuation
// bytes that still fit a well-formed sequence (the maximal subpart).
std::size_t invalid_prefix_length(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t taken = 1;
  for (std::size_t i = 1; i < length && pos + i < bytes.size(); ++i) {
    const auto next = static_cast<unsigned char>(bytes[pos + i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) break;
    ++taken;
  }
  return taken;
}

}  // namespace

std::optional<std::string> ws_message_for(const CoreEvent& event) {
  using Out = std::optional<nlohmann::ordered_json>;
  const Out message = std::visit(
      overloaded{
          [](const events::DownloadProgress& e) -> Out {
            nlohmann::ordered_json out{{"type", "progress"}, {"id", uuid_text(e.id)}};
            out["downloaded"] = e.downloaded;
            if (e.total) out["total"] = *e.total;
            out["speed"] = e.speed;
            if (e.eta) out["eta"] = *e.eta;
            return out;
          },
          [](const events::DownloadStatusChanged& e) -> Out {
            nlohmann::ordered_json out{{"type", "status_changed"}, {"id", uuid_text(e.id)}};
            out["status"] = download_status_text(e.status);
            if (e.error) out["message"] = *e.error;
            return out;
          },
          [](const events::DownloadAdded& e) -> Out {
            const Download& d = e.download;
            nlohmann::ordered_json out{{"type", "download_added"}, {"id", uuid_text(d.id)}};
            if (d.size) out["total"] = *d.size;
            out["status"] = download_status_text(d.status);
            out["message"] = d.filename;
            return out;
          },
          [](const events::Error& e) -> Out {
            return nlohmann::ordered_json{{"type", "error"}, {"message", e.message}};
          },
          [](const auto&) -> Out { return std::nullopt; },
      },
      event);
  if (!message) return std::nullopt;
  return json_text(*message);
}

bool is_ping_text(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  return trimmed == "ping" || trimmed == "\"ping\"";
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char ch = utf8_char_at(bytes, pos);
    if (ch.valid) {
      out.append(bytes.substr(pos, ch.length));
      pos += ch.length;
    } else {
      out += "\xEF\xBF\xBD";
      pos += invalid_prefix_length(bytes, pos);
    }
  }
  return out;
}

}  // namespace velmora
