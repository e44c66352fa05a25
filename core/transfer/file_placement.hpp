#pragma once

// Giving a finished file its name in the download folder without ever
// replacing what is there: the merge places its merged file this way, and
// so does the start-up when a crash left a finished file under its hidden
// merge name only.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

struct NameChoice {
  // The engine-wide name lock: no add into the folder picks a name while
  // the search and the save run under it.
  std::mutex& name_lock;
  // The next free name for the record; empty: a taken name is a failure.
  std::function<std::string(const Download&)> free_name;
  // Stores the record under the name just chosen, before the file takes it
  // (a crash in between finds the file under the name the record gives).
  std::function<CoreStatus()> save;
  // Runs after each such save (a test seam), may be empty.
  std::function<void()> after_save{};
};

// Gives `source` the record's name in the record's folder as a second name
// (a hard link; an atomic no-replace move where links are missing, so
// `source` may be gone afterwards). A taken name gives the search's next
// one, set in `download` and saved through `choice`. IoError after an ERROR
// line when the file cannot be placed.
CoreStatus place_without_replacing(const std::filesystem::path& source, Download& download,
                                   const NameChoice& choice);

}  // namespace velmora
