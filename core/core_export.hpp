#pragma once

// The engine's state as one JSON document, out and back in: every stored
// download with its segments, every registered queue and the settings.
// Saved logins are not part of it. Objects are written with their keys in
// ascending order, two spaces of indentation, no line break at the end:
//
//   {
//     "downloads": [ ...newest first... ],
//     "queues": [ ...registry order... ],
//     "settings": { ... },
//     "version": 2
//   }

#include <string>
#include <string_view>

#include "core/core.hpp"
#include "types/core_error.hpp"

namespace velmora {

inline constexpr int export_document_version = 2;

// DatabaseError or UnknownError when the downloads cannot be listed;
// SerializationError when a record cannot be written (a path that is not
// UTF-8).
CoreResult<std::string> export_document(const Core& core);

// Reads a document and writes what it holds: each readable download is
// saved (upserted with its segments), each readable queue registered
// (replacing a registered queue of that id, which keeps running when it
// ran) and written to its file, readable settings applied. Elements that
// cannot be read, and downloads whose file name is not one plain path
// component, are skipped. A text that is no JSON is SerializationError; a
// value that is no object imports nothing. The first failed write ends the
// import; what was written before stays.
CoreStatus apply_import(const Core& core, std::string_view text);

}  // namespace velmora
