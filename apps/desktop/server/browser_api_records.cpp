/*
 * Reads the browser API's request bodies into typed records and words the reasons for refusing a
 * UUID. Each public reader goes through read_body, which hands a cursor to a lambda listing the
 * record's fields; small builders bind a key to the member it fills and to its checks. A check
 * that fails ends the read through the cursor's fail calls, and the caller gets a JsonBodyError in
 * place of the record.
 */
#include "apps/desktop/server/browser_api_records.hpp"

#include <fmt/format.h>

#include <limits>

#include "types/utf8.hpp"

namespace velmora::browser_api {

namespace {

using Field = JsonCursor::Field;

constexpr std::uint64_t max_u32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

// The lambda holds a reference to `out`, so the record must outlive the field list. The `true`
// marks the key as required.
Field text_field(std::string_view key, std::string& out) {
  return {key, true, [&out](JsonCursor& c) { out = c.read_text(); }};
}

Field optional_text_field(std::string_view key, std::optional<std::string>& out) {
  return {key, false, [&out](JsonCursor& c) { out = c.read_optional_text(); }};
}

// The limit counts bytes, not characters: a text of 65536 bytes passes, one of 65537 fails.
std::string read_bounded_text(JsonCursor& c) {
  std::string text = c.read_text();
  if (text.size() > browser_text_limit) {
    c.fail_data(fmt::format("longer than {} bytes", browser_text_limit));
  }
  return text;
}

Field bounded_text_field(std::string_view key, std::string& out) {
  return {key, true, [&out](JsonCursor& c) { out = read_bounded_text(c); }};
}

Field bounded_optional_text_field(std::string_view key, std::optional<std::string>& out) {
  return {key, false, [&out](JsonCursor& c) {
            if (c.take_null()) {
              out.reset();
            } else {
              out = read_bounded_text(c);
            }
          }};
}

// `max` must fit in T, because the value is cast after the check: 4294967296 in a `u32` field is
// refused instead of becoming 0.
template <typename T>
Field optional_unsigned_field(std::string_view key, std::optional<T>& out, std::uint64_t max,
                              std::string_view type_name) {
  return {key, false, [&out, max, type_name](JsonCursor& c) {
            if (c.take_null()) {
              out.reset();
              return;
            }
            out = static_cast<T>(c.read_unsigned(max, type_name));
          }};
}

// Milliseconds since the Unix epoch, kept signed as the clocks that compare
// them are; a value past the signed range is refused rather than wrapped
// into the past.
Field optional_epoch_ms_field(std::string_view key, std::optional<std::int64_t>& out) {
  return {key, false, [&out](JsonCursor& c) {
            if (c.take_null()) {
              out.reset();
              return;
            }
            out = static_cast<std::int64_t>(
                c.read_unsigned(std::numeric_limits<std::int64_t>::max(), "non-negative i64"));
          }};
}

// Takes and returns the field by value, so it can wrap a builder right inside a field list.
Field object_only(Field field) {
  field.object_only = true;
  return field;
}

// A UUID in any form the control routes take, kept lower-case hyphenated.
Field uuid_text_field(std::string_view key, std::optional<std::string>& out) {
  return {key, false, [&out](JsonCursor& c) {
            if (c.take_null()) {
              out.reset();
              return;
            }
            const std::string text = c.read_text();
            // fail_data does not return, so the dereference below is reached only with a text that
            // parses.
            if (auto why = uuid_parse_failure(text)) c.fail_data("UUID parsing failed: " + *why);
            out = uuid_text(*parse_uuid(text));
          }};
}

// Accepts a string or an object with one null member. The order of `names` must match the enum's
// values, since the index is cast: "hls" sits at 1 and becomes the enum's value 1.
MediaProtocol read_protocol(JsonCursor& c) {
  static constexpr std::string_view names[] = {"direct", "hls", "dash"};
  auto by_name = [&](const std::string& text) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (names[i] == text) return static_cast<MediaProtocol>(i);
    }
    c.fail_data(fmt::format("unknown variant `{}`, expected one of `direct`, `hls`, `dash`", text));
  };
  const int next = c.peek();
  if (next == '"') return by_name(c.read_string());
  // Checked before read_record, since records also have an array form and a protocol has none.
  if (next != '{') c.fail_invalid_type("enum MediaProtocol");
  // {"hls": null}: the same value written as a map with one unit member.
  MediaProtocol protocol = MediaProtocol::direct;
  bool found = false;
  std::vector<Field> members;
  for (auto name : names) {
    members.push_back({name, false, [&, name](JsonCursor& inner) {
                         // {"hls": null, "dash": null} sets `found` at the first member and fails
                         // here at the second.
                         if (found) inner.fail_data("invalid length 2, expected 1 element in map");
                         if (!inner.take_null()) {
                           inner.fail_invalid_type(
                               fmt::format("unit variant MediaProtocol::{}", name));
                         }
                         protocol = by_name(std::string(name));
                         found = true;
                       }});
  }
  c.read_record("MediaProtocol", members);
  // An empty object gets here with `found` unset; without this check it would pass as `direct`.
  if (!found) c.fail_data("invalid length 0, expected 1 element in map");
  return protocol;
}

// The list order is that of the array form, so moving a field changes what such a request means.
// The second lambda of `audio_only` supplies false when the key is absent.
void read_variant(JsonCursor& c, MediaVariant& v) {
  c.read_record("MediaVariant",
                {bounded_text_field("url", v.url),
                 text_field("label", v.label),
                 optional_unsigned_field("width", v.width, max_u32, "u32"),
                 optional_unsigned_field("height", v.height, max_u32, "u32"),
                 optional_unsigned_field("bandwidth", v.bandwidth, max_u64, "u64"),
                 optional_text_field("codecs", v.codecs),
                 {"audio_only", false, [&v](JsonCursor& in) { v.audio_only = in.read_bool(); },
                  [&v] { v.audio_only = false; }},
                 optional_unsigned_field("estimated_size", v.estimated_size, max_u64, "u64")});
}

void read_media(JsonCursor& c, DetectedMedia& m) {
  c.read_record("DetectedMedia",
                {text_field("id", m.id),
                 bounded_text_field("page_url", m.page_url),
                 bounded_optional_text_field("page_title", m.page_title),
                 bounded_text_field("master_url", m.master_url),
                 {"protocol", true, [&m](JsonCursor& in) { m.protocol = read_protocol(in); }},
                 {"variants", true,
                  [&m](JsonCursor& in) {
                    m.variants.clear();
                    in.read_array([&](std::size_t) {
                      // Added first and filled in place; the reference holds because no other
                      // variant is added until this one has been read.
                      m.variants.emplace_back();
                      read_variant(in, m.variants.back());
                    });
                  }},
                 optional_text_field("mime_type", m.mime_type),
                 bounded_optional_text_field("filename", m.filename),
                 {"duration", false,
                  [&m](JsonCursor& in) {
                    if (in.take_null()) {
                      m.duration.reset();
                    } else {
                      m.duration = in.read_double();
                    }
                  }},
                 bounded_optional_text_field("thumbnail", m.thumbnail),
                 bounded_optional_text_field("cookies", m.cookies),
                 bounded_optional_text_field("referrer", m.referrer)});
}

// `read` is a plain function pointer, so the callers' lambdas may capture nothing and the callers
// must name Record. On an error the half-filled record is dropped.
template <typename Record>
Result<Record, JsonBodyError> read_body(std::string_view body, void (*read)(JsonCursor&, Record&)) {
  Record record;
  if (auto error = read_json_body(body, [&](JsonCursor& c) { read(c, record); })) {
    return fail(std::move(*error));
  }
  return record;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Leaves the verdict to parse_uuid and only then looks for the reason. The order of the checks
// matters: lengths and groups can be counted as digits because the first loop lets only hex digits
// and hyphens through.
std::optional<std::string> uuid_parse_failure(std::string_view text) {
  if (parse_uuid(text)) return std::nullopt;
  std::string_view digits = text;
  // Bytes taken off the front, added back so that positions count from 1 in the whole text: in
  // "{12g" the `g` has index 2 after the brace and is reported at 1 + 2 + 1 = 4.
  std::size_t offset = 0;
  if (digits.substr(0, 9) == "urn:uuid:") {
    digits.remove_prefix(9);
    offset = 9;
  } else if (!digits.empty() && digits.front() == '{') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.back() == '}') digits.remove_suffix(1);
    offset = 1;
  }
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (!is_hex(digits[i]) && digits[i] != '-') {
      // Quotes the whole character, or a single byte where the text is not valid UTF-8.
      const Utf8Char ch = utf8_char_at(digits, i);
      return fmt::format(
          "invalid character: expected an optional prefix of `urn:uuid:` followed by "
          "[0-9a-fA-F-], found `{}` at {}",
          digits.substr(i, ch.valid ? ch.length : 1), offset + i + 1);
    }
  }
  // With no hyphen only the length is left to blame: "abc" gives found 3, an empty text found 0.
  if (digits.find('-') == std::string_view::npos) {
    return fmt::format("invalid length: expected length 32 for simple format, found {}",
                       digits.size());
  }
  std::size_t groups = 1;
  // One group more than there are hyphens, so "12-34" counts 2.
  for (char c : digits) groups += c == '-';
  if (groups != 5) return fmt::format("invalid group count: expected 5, found {}", groups);
  static constexpr std::size_t lengths[] = {8, 4, 4, 4, 12};
  std::size_t group = 0;
  std::size_t length = 0;
  // Runs one step past the end so that the last group is measured too. `group` stays within
  // `lengths` because exactly five groups get this far. A first group of "1234567" is reported as
  // group 0, expected 8, found 7.
  for (std::size_t i = 0; i <= digits.size(); ++i) {
    if (i == digits.size() || digits[i] == '-') {
      if (length != lengths[group]) {
        return fmt::format("invalid group length in group {}: expected {}, found {}", group,
                           lengths[group], length);
      }
      ++group;
      length = 0;
    } else {
      ++length;
    }
  }
  // Reached when characters, group count and lengths all pass and parse_uuid still refused the
  // text.
  return std::string("invalid format");
}

// The three hand-over fields are object-only, so the array form keeps four members: url, referrer,
// filename, cookies.
Result<ShowDialogRequest, JsonBodyError> read_show_dialog_request(std::string_view body) {
  return read_body<ShowDialogRequest>(body, [](JsonCursor& c, ShowDialogRequest& r) {
    c.read_record(
        "ShowDialogRequest",
        {bounded_text_field("url", r.url), bounded_optional_text_field("referrer", r.referrer),
         bounded_optional_text_field("filename", r.filename),
         bounded_optional_text_field("cookies", r.cookies),
         object_only(uuid_text_field("handover_id", r.handover_id)),
         object_only(optional_epoch_ms_field("answer_by", r.answer_by)),
         object_only(optional_epoch_ms_field("hold_until", r.hold_until))});
  });
}

Result<ShowBatchDialogRequest, JsonBodyError> read_show_batch_dialog_request(
    std::string_view body) {
  return read_body<ShowBatchDialogRequest>(body, [](JsonCursor& c, ShowBatchDialogRequest& r) {
    c.read_record("ShowBatchDialogRequest",
                  {{"urls", true,
                    [&r](JsonCursor& in) {
                      r.urls.clear();
                      in.read_array([&](std::size_t) { r.urls.push_back(read_bounded_text(in)); });
                    }},
                   bounded_optional_text_field("referrer", r.referrer),
                   {"cookies",
                    false,
                    [&r](JsonCursor& in) {
                      r.cookies.clear();
                      if (in.take_null()) return;
                      in.read_array([&](std::size_t) {
                        // A null entry keeps its place so that indexes match `urls`: ["a=1", null]
                        // for three links gives "a=1" for the first and nothing for the other two.
                        r.cookies.push_back(in.take_null() ? std::nullopt
                                                           : std::optional(read_bounded_text(in)));
                      });
                    },
                    {},
                    true}});
  });
}

Result<MediaDownloadRequest, JsonBodyError> read_media_download_request(std::string_view body) {
  return read_body<MediaDownloadRequest>(body, [](JsonCursor& c, MediaDownloadRequest& r) {
    // `variant_index` is held only to the u64 range here, not to the number of variants.
    c.read_record("MediaDownloadRequest",
                  {{"media", true, [&r](JsonCursor& in) { read_media(in, r.media); }},
                   optional_unsigned_field("variant_index", r.variant_index, max_u64, "u64"),
                   bounded_optional_text_field("output_filename", r.output_filename),
                   {"queue_id", false, [&r](JsonCursor& in) {
                      if (in.take_null()) {
                        r.queue_id.reset();
                        return;
                      }
                      const std::string text = in.read_text();
                      if (auto why = uuid_parse_failure(text))
                        in.fail_data("UUID parsing failed: " + *why);
                      // Kept as a Uuid value, unlike `handover_id`, which stays text.
                      r.queue_id = parse_uuid(text);
                    }}});
  });
}

}  // namespace velmora::browser_api
