#include "core/core_export.hpp"

#include <cstdint>
#include <utility>

#include "core/stored_names.hpp"
#include "core/transfer/part_files.hpp"
#include "types/download_folder.hpp"
#include "types/json_reader.hpp"
#include "types/queue.hpp"
#include "types/settings.hpp"

namespace velmora {

namespace {

using nlohmann::json;

// The same value with its objects keyed in ascending order.
json sorted(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    json object = json::object();
    for (const auto& [key, member] : value.items()) object[key] = sorted(member);
    return object;
  }
  if (value.is_array()) {
    json array = json::array();
    for (const auto& element : value) array.push_back(sorted(element));
    return array;
  }
  switch (value.type()) {
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean:
      return value.get<bool>();
    case json::value_t::number_integer:
      return value.get<std::int64_t>();
    case json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case json::value_t::number_float:
      return value.get<double>();
    default:
      return nullptr;
  }
}

CoreStatus import_downloads(const Core& core, const json& elements) {
  Persistence& store = *core.download_manager->pool();
  for (const json& element : elements) {
    auto record = read_download(element);
    if (!record) continue;
    // Its file name becomes a path below its folder: only a plain name may.
    if (!final_file_path(record.value())) continue;
    // A document an earlier version wrote may hold a name that shows
    // another one: it is cleaned, and made free in its folder, as it comes in.
    if (auto cleaned = store_cleaned_name(*core.download_manager, record.value()); !cleaned) {
      return fail(std::move(cleaned).error());
    } else if (cleaned.value()) {
      continue;
    }
    if (auto saved = store.save_download(record.value()); !saved) return saved;
  }
  return Unit{};
}

CoreStatus import_queues(const Core& core, const json& elements) {
  for (const json& element : elements) {
    auto queue = deserialize_queue(element);
    if (!queue) continue;
    if (auto put = core.queue_manager->put_queue(queue.value()); !put) return put;
  }
  return Unit{};
}

}  // namespace

CoreResult<std::string> export_document(const Core& core) {
  auto downloads = core.download_manager->pool()->get_all_downloads();
  if (!downloads) return fail(std::move(downloads).error());
  json document = json::object();
  document["version"] = export_document_version;
  json download_values = json::array();
  for (const Download& download : downloads.value()) {
    auto value = download_to_json_value(download);
    if (!value) return fail(CoreError::serialization(value.error().message));
    download_values.push_back(std::move(value).value());
  }
  document["downloads"] = std::move(download_values);
  json queue_values = json::array();
  for (const Queue& queue : core.queue_manager->get_queues()) {
    queue_values.push_back(sorted(serialize_queue(queue)));
  }
  document["queues"] = std::move(queue_values);
  document["settings"] = settings_to_json_value(core.current_settings());
  return json_text(document, 2);
}

CoreStatus apply_import(const Core& core, std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return fail(CoreError::serialization(parsed.error().message));
  const json& document = parsed.value();
  if (!document.is_object()) return Unit{};

  if (const auto found = document.find("downloads"); found != document.end() && found->is_array()) {
    if (auto imported = import_downloads(core, *found); !imported) return imported;
  }
  if (const auto found = document.find("queues"); found != document.end() && found->is_array()) {
    if (auto imported = import_queues(core, *found); !imported) return imported;
  }
  if (const auto found = document.find("settings"); found != document.end()) {
    if (auto settings = read_settings(*found)) {
      // A file from a version that wrote "." for a home without a download folder.
      settle_stored_download_folder(settings.value());
      // "custom" without a folder, which older versions saved, wrote into
      // the application's scratch folder: the file keeps doing so.
      TempStorageSettings& scratch = settings.value().temp_storage;
      if (scratch.mode == "custom" && scratch.custom_path.value_or("").empty()) {
        scratch.mode = "appdata";
      }
      return core.apply_settings(std::move(settings).value());
    }
  }
  return Unit{};
}

}  // namespace velmora
