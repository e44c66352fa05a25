#pragma once

// Names stored before the name rules forbade the characters that disguise a
// name: "old<U+202E>gpj.exe" is shown as "oldexe.jpg" in the rows and the
// browser's list, and a resume wrote the .exe under it. Such a name is
// cleaned once, where records come in from outside the engine's own roads
// (the store an earlier version left, at start-up; an imported document),
// so no road shows or writes it.
//
// A download's partial data is keyed by its id, not its name (part files,
// the validator, the range note, the merge's hidden file and journal, a
// stream's segment folder), so a resume goes on from it under the new name.

#include <optional>
#include <string>

#include "core/manager/manager.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

// The name `record` is to carry instead of its own when its own needs
// cleaning (needs_name_cleaning): its cleaned form; when nothing usable is
// left, the name an add gives its address (a stream's as the stream road
// names it), else "download". Not yet free in its folder.
std::optional<std::string> cleaned_record_name(const Download& record);

// Gives `record` its cleaned name, free in its folder (among the stored
// downloads, its own row left out, and on disk), and stores the record. The
// download's own file moves from the old name to the new one: a Completed
// download's, or the one a merge placed just before a crash (the same file
// as its hidden merge name); a file that cannot be moved stays, logged.
// false, with nothing done, when the name needs no cleaning.
CoreResult<bool> store_cleaned_name(DownloadManager& manager, Download& record);

// Every stored download whose name needs cleaning (only the names are read
// to find them). A record that cannot be read or stored keeps its name,
// logged; start-up goes on.
void clean_stored_names(DownloadManager& manager);

}  // namespace velmora
