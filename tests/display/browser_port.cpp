#include "tests/display/browser_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <exception>
#include <optional>

#include "core/store/persistence.hpp"
#include "types/settings.hpp"
#include "types/xdg_user_dirs.hpp"

namespace velmora::testkit {
namespace {

// Only read, but opened read-write: after a kill or a quit the database may
// hold a hot journal, which a read-only connection refuses ("attempt to
// write a readonly database"), and the home would then be given a new port
// over the saved settings. A journal is hot only while no program holds its
// lock, so a program still running in the home (a second instance's check)
// is never written under.
std::optional<std::uint16_t> stored_port(const TempHome& home) {
  const auto database = home.data_dir() / database_file_name;
  std::error_code missing;
  if (!std::filesystem::exists(database, missing)) return std::nullopt;
  try {
    SQLite::Database db(database.string(), SQLite::OPEN_READWRITE);
    db.setBusyTimeout(5000);
    SQLite::Statement query(db, "SELECT browser_integration_port FROM settings WHERE id = 1");
    if (query.executeStep()) return static_cast<std::uint16_t>(query.getColumn(0).getInt());
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::uint16_t free_loopback_port() {
  // The socket stays bound, never listening, until this process ends: the
  // kernel then hands the port to no connection and no other bind to port
  // 0 (the servers and clients of the suites beside this one), yet a
  // program binding it with SO_REUSEADDR, as ours does, still may.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return 0;
  }
  return ntohs(address.sin_port);
}

std::uint16_t give_browser_port(const TempHome& home) {
  if (const auto port = stored_port(home)) return *port;
  auto store = Persistence::open(home.data_dir(), nullptr);
  if (!store) return 0;
  // What the program's first start would store, read from the home rather
  // than from this process's environment.
  const XdgLocations locations{home.path(), home.path() / "config"};
  Settings settings = default_settings_for(xdg_user_dir("DOWNLOAD", locations));
  settings.browser_integration_port = free_loopback_port();
  if (settings.browser_integration_port == 0) return 0;
  if (!(*store)->save_settings(settings)) return 0;
  return settings.browser_integration_port;
}

}  // namespace velmora::testkit
