/*
 * Turns MPD text into an MpdManifest in one forward pass. parse_mpd() pulls nodes from the libxml2
 * reader, gathers character data in a PendingText and hands element starts, element ends and
 * finished texts to an MpdBuilder. The builder holds the open AdaptationSet and Representation
 * until their end events move them into their parent. Pending text has to be flushed before a
 * start or end is handled, because the builder credits it to the Representation open at that
 * moment. A Representation copies the values of its set when it starts, so document order decides
 * what it inherits.
 */
#include "core/media/dash_manifest.hpp"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/media/decimal_number.hpp"
#include "core/media/text_decoding.hpp"
#include "core/media/unicode_text.hpp"

namespace velmora {
namespace {

// No network, no DTD loading or defaulting, no entity substitution: entity
// references stay references, which the reader below refuses to read.
// The text is UTF-8 already, whatever its XML declaration claims.
constexpr int kReaderOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;

void init_libxml_once() {
  // The flag is shared by all calls, so when several threads parse for the first time at once, the
  // others wait here until xmlInitParser() has finished.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::string_view as_view(const xmlChar* text) {
  // libxml2 gives null for a node without a value, and a string_view must not be built from null.
  // The view borrows the reader's memory, so callers copy or use it before the reader moves on.
  return text == nullptr ? std::string_view()
                         : std::string_view(reinterpret_cast<const char*>(text));
}

bool is_xml_white(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim_xml_white(std::string_view text) {
  while (!text.empty() && is_xml_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_xml_white(text.back())) text.remove_suffix(1);
  return text;
}

struct ReaderFree {
  void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};

// The reader's first fatal error (else its first error), for the message.
struct ReaderErrors {
  std::string first_fatal;
  std::string first_error;

  static void record(void* self, xmlErrorPtr error) {
    // Warnings rank below XML_ERR_ERROR and are not kept, so they cannot end up in the failure
    // message.
    if (error == nullptr || error->level < XML_ERR_ERROR) return;
    auto& errors = *static_cast<ReaderErrors*>(self);
    std::string& slot = error->level == XML_ERR_FATAL ? errors.first_fatal : errors.first_error;
    // Only the first message of each level is kept, since later ones are often consequences of it.
    if (!slot.empty()) return;
    // libxml2 ends its messages with a line break, which trimming removes before the line number
    // is appended.
    slot = std::string(trim_xml_white(error->message == nullptr ? "" : error->message));
    if (error->line > 0) slot += fmt::format(" (line {})", error->line);
  }

  std::string text() const {
    if (!first_fatal.empty()) return first_fatal;
    if (!first_error.empty()) return first_error;
    return "malformed document";
  }
};

// Attribute values of the current element, first occurrence of each name,
// without those that refer to an entity other than the predefined ones.
class ElementAttributes {
 public:
  // Walks the reader's cursor over the attributes of the current element and puts it back, so it
  // must be built while the reader stands on an element start.
  explicit ElementAttributes(xmlTextReaderPtr reader) {
    const int count = xmlTextReaderAttributeCount(reader);
    for (int i = 0; i < count; ++i) {
      if (xmlTextReaderMoveToAttributeNo(reader, i) != 1) continue;
      std::string name(as_view(xmlTextReaderConstName(reader)));
      std::string value;
      bool readable = true;
      // An attribute value arrives in pieces, split at entity references. The loop runs to the end
      // even after an unreadable piece; the value is then left out, and get() reports the
      // attribute as absent.
      while (xmlTextReaderReadAttributeValue(reader) == 1) {
        if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ENTITY_REFERENCE) {
          readable = false;
        } else {
          value += as_view(xmlTextReaderConstValue(reader));
        }
      }
      if (readable && !get(name)) values_.emplace_back(std::move(name), std::move(value));
    }
    // The cursor still stands on the last attribute; without this step later questions about the
    // current node would be answered for that attribute.
    xmlTextReaderMoveToElement(reader);
  }

  // Returns a copy, which lets callers move the string out without touching the stored values.
  std::optional<std::string> get(std::string_view name) const {
    for (const auto& [key, value] : values_) {
      if (key == name) return value;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

class MpdBuilder {
 public:
  void start(std::string_view name, const ElementAttributes& attributes) {
    if (name == "MPD") {
      if (const auto duration = attributes.get("mediaPresentationDuration")) {
        manifest_.duration_seconds = mpd_duration_seconds(*duration);
      }
    } else if (name == "AdaptationSet") {
      // Starts from a blank set, so nothing carries over from the one before.
      set_.emplace();
      set_->mime_type = attributes.get("mimeType");
      set_->codecs = attributes.get("codecs");
    } else if (name == "Representation") {
      start_representation(attributes);
    } else if (name == "SegmentTemplate") {
      if (representation_) apply_template(attributes, representation_->segment_template);
      if (set_) apply_template(attributes, set_->segment_template);
      inside_segment_template_ = true;
    } else if (name == "SegmentTimeline") {
      // A SegmentTimeline elsewhere, such as inside a SegmentList, says nothing about the template
      // and must not mark it.
      if (!inside_segment_template_) return;
      if (representation_) representation_->segment_template.has_timeline = true;
      if (set_) set_->segment_template.has_timeline = true;
    } else if (name == "SegmentList") {
      inside_segment_list_ = true;
    } else if (name == "SegmentURL") {
      // Addresses are collected for an open Representation; a SegmentURL without a media attribute
      // adds none.
      if (!inside_segment_list_ || !representation_) return;
      if (auto media = attributes.get("media")) {
        representation_->segment_urls.push_back(std::move(*media));
      }
    } else if (name == "ContentProtection") {
      // The innermost open record takes the mark. A mark on the set covers all its
      // Representations, which is why dash_reader.cpp tests both flags.
      if (representation_) {
        representation_->content_protected = true;
      } else if (set_) {
        set_->content_protected = true;
      }
    }
  }

  void end(std::string_view name) {
    if (name == "AdaptationSet") {
      // A moved-from optional still counts as filled, so the reset below is what closes the set;
      // without it later elements would write into an emptied record.
      if (set_) manifest_.adaptation_sets.push_back(std::move(*set_));
      set_.reset();
    } else if (name == "Representation") {
      // A Representation outside an AdaptationSet has no parent to go to and is dropped.
      if (representation_ && set_) set_->representations.push_back(std::move(*representation_));
      representation_.reset();
    } else if (name == "SegmentList") {
      inside_segment_list_ = false;
    } else if (name == "SegmentTemplate") {
      inside_segment_template_ = false;
    }
  }

  // The indentation between elements arrives here too. Trimmed to nothing, it leaves an address
  // read earlier in place.
  void text(std::string_view text) {
    text = trim_xml_white(text);
    if (!text.empty() && representation_) representation_->base_url = std::string(text);
  }

  // Moves the result out, so it is called once, after the last event.
  MpdManifest take() { return std::move(manifest_); }

 private:
  void start_representation(const ElementAttributes& attributes) {
    representation_.emplace();
    MpdRepresentation& representation = *representation_;
    // Inherited values go in first and the Representation's own attributes then overwrite them;
    // the reverse order would lose the overrides.
    if (set_) {
      representation.mime_type = set_->mime_type;
      representation.codecs = set_->codecs;
      representation.segment_template = set_->segment_template;
    }
    if (auto id = attributes.get("id")) representation.id = std::move(*id);
    if (const auto width = attributes.get("width"))
      representation.width = parse_decimal_u32(*width);
    if (const auto height = attributes.get("height")) {
      representation.height = parse_decimal_u32(*height);
    }
    if (auto codecs = attributes.get("codecs")) representation.codecs = std::move(*codecs);
    if (auto mime_type = attributes.get("mimeType"))
      representation.mime_type = std::move(*mime_type);
    if (const auto bandwidth = attributes.get("bandwidth")) {
      representation.bandwidth = parse_decimal_u64(*bandwidth);
    }
  }

  // Touches only what the element states, so the rest keeps its inherited value: with timescale
  // 1000 and duration 4000 on the set, a Representation's template naming only media keeps both
  // numbers. An unreadable startNumber or timescale becomes 1, and an unreadable duration 0, which
  // later means that no segment count can be derived.
  static void apply_template(const ElementAttributes& attributes, MpdSegmentTemplate& target) {
    if (auto media = attributes.get("media")) target.media_template = std::move(*media);
    if (auto initialization = attributes.get("initialization")) {
      target.initialization_template = std::move(*initialization);
    }
    if (const auto start = attributes.get("startNumber")) {
      target.start_number = parse_decimal_u64(*start).value_or(1);
    }
    if (const auto timescale = attributes.get("timescale")) {
      target.timescale = parse_decimal_u64(*timescale).value_or(1);
    }
    if (const auto duration = attributes.get("duration")) {
      target.segment_duration = parse_decimal_u64(*duration).value_or(0);
    }
  }

  MpdManifest manifest_;
  std::optional<MpdAdaptationSet> set_;
  std::optional<MpdRepresentation> representation_;
  bool inside_segment_list_ = false;
  bool inside_segment_template_ = false;
};

// Consecutive character data between two markup events is one text; a
// reference to an unknown entity inside it makes the whole text unreadable.
class PendingText {
 public:
  void append(std::string_view text) { text_ += text; }
  void spoil() { readable_ = false; }

  // Drops a spoiled text whole, so "a&x;b" gives nothing rather than the wrong address "ab". The
  // state is reset either way, and one bad text does not affect the next.
  void flush(MpdBuilder& builder) {
    if (readable_) builder.text(text_);
    text_.clear();
    readable_ = true;
  }

 private:
  std::string text_;
  bool readable_ = true;
};

}  // namespace

CoreResult<MpdManifest> parse_mpd(std::string_view text) {
  // libxml2 takes UTF-8 only and counts sizes in int.
  const std::string document = decode_utf8_lossy(text);
  // Blank input gives an empty manifest, whereas libxml2 would reject a document without a root
  // element.
  if (trim_xml_white(document).empty()) return MpdManifest{};
  // Must come before the cast to int below, which could otherwise turn the size negative.
  if (document.size() > static_cast<std::size_t>(INT_MAX)) {
    return fail(CoreError::invalid_operation("MPD XML parse error: document too large"));
  }

  init_libxml_once();
  const std::unique_ptr<xmlTextReader, ReaderFree> reader(xmlReaderForMemory(
      document.data(), static_cast<int>(document.size()), nullptr, "UTF-8", kReaderOptions));
  if (!reader)
    return fail(CoreError::invalid_operation("MPD XML parse error: reader setup failed"));
  ReaderErrors errors;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), &ReaderErrors::record, &errors);

  MpdBuilder builder;
  PendingText pending;
  int status = 0;
  // The reader returns 1 for a node, 0 at the end of the document and a negative number on
  // failure, so the status left after the loop tells the last two apart.
  while ((status = xmlTextReaderRead(reader.get())) == 1) {
    const int type = xmlTextReaderNodeType(reader.get());
    if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_WHITESPACE ||
        type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
      pending.append(as_view(xmlTextReaderConstValue(reader.get())));
      continue;
    }
    if (type == XML_READER_TYPE_ENTITY_REFERENCE) {
      pending.spoil();
      continue;
    }
    pending.flush(builder);
    if (type == XML_READER_TYPE_ELEMENT) {
      const std::string name(as_view(xmlTextReaderConstName(reader.get())));
      // The reader sends no end event for a self-closing element, so the end is reported by hand
      // below. Without that, a "<Representation ... />" would never be added to its set.
      const bool empty = xmlTextReaderIsEmptyElement(reader.get()) == 1;
      builder.start(name, ElementAttributes(reader.get()));
      if (empty) builder.end(name);
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      builder.end(as_view(xmlTextReaderConstName(reader.get())));
    }
  }
  // What was built before the failure is discarded; a truncated manifest never passes for a
  // complete one.
  if (status != 0) {
    return fail(CoreError::invalid_operation("MPD XML parse error: " + errors.text()));
  }
  pending.flush(builder);
  return builder.take();
}

// Collects characters until a unit letter, then adds the group. "PT1H30M" becomes "1H30M": "1" at
// H adds 3600, "30" at M adds 1800, in total 5400. Digits with no unit after them are not counted.
double mpd_duration_seconds(std::string_view value) {
  std::string_view rest = trim_unicode_white_space(value);
  while (rest.starts_with("PT")) rest.remove_prefix(2);
  while (rest.starts_with('P')) rest.remove_prefix(1);

  double total = 0;
  std::string number;
  // An unreadable group counts as 0, and the buffer is cleared in either case so that the next
  // group starts afresh.
  const auto add = [&](double unit) {
    total += parse_decimal_double(number).value_or(0.0) * unit;
    number.clear();
  };
  for (char c : rest) {
    switch (c) {
      case 'H':
      case 'h':
        add(3600);
        break;
      case 'M':
      case 'm':
        add(60);
        break;
      case 'S':
      case 's':
        add(1);
        break;
      default:
        number += c;
    }
  }
  return total;
}

}  // namespace velmora
