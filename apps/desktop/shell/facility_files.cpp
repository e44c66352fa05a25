// Text files the page reads and writes: only paths a file dialog of this
// run produced.

#include "apps/desktop/shell/facilities.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace velmora {
namespace {

using nlohmann::json;

// Reads and writes whole text files for the page, once the shell confirms that the exact path
// string was allowed earlier. Files are opened in binary mode, so bytes pass through unchanged,
// and each request gets one reply: the result or an error. System errors keep their number in the
// text, so errno 2 on Linux reads "No such file or directory (os error 2)".
std::string system_error_text(int number) {
  return fmt::format("{} (os error {})", std::strerror(number), number);
}

void read_text_file(GtkShell& shell, const json& args, PageReply reply) {
  const std::string path = string_arg(args, "path");
  if (!shell.path_allowed(path)) return reply(fail(fmt::format("forbidden path: {}", path)));
  std::ifstream in(path, std::ios::binary);
  if (!in) return reply(fail(system_error_text(errno)));
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  reply(json(std::move(text)));
}

void write_text_file(GtkShell& shell, const json& args, PageReply reply) {
  const std::string path = string_arg(args, "path");
  if (!shell.path_allowed(path)) return reply(fail(fmt::format("forbidden path: {}", path)));
  // An existing file is emptied on opening, so shorter contents leave no old tail behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return reply(fail(system_error_text(errno)));
  out << string_arg(args, "contents");
  // Closing flushes what is still buffered, so a write error such as a full disk can still be
  // caught by the check below.
  out.close();
  if (!out) return reply(fail(system_error_text(errno)));
  reply(json(nullptr));
}

}  // namespace

void add_file_facilities(FacilityTable& table) {
  table.emplace("fs:read_text_file", read_text_file);
  table.emplace("fs:write_text_file", write_text_file);
}

}  // namespace velmora
