#pragma once

// Who is at the other end of a loopback TCP connection. The server has no
// authentication, so the one thing that keeps other users of the machine
// out is the owner of the peer's socket: the kernel knows it for both ends
// of a loopback connection (`ss -e` shows the same).

#include <sys/socket.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/result.hpp"

namespace velmora {

// The two ends of a connection as the kernel's tables name them.
struct SocketEnds {
  sockaddr_storage local{};
  sockaddr_storage peer{};
};

// The ends of a connected socket; the error is the system's text.
Result<SocketEnds, std::string> socket_ends(int fd);

// Why the kernel's socket diagnostics named no owner. `refused` when the
// kernel or the sandbox does not let us ask at all, which is when the /proc
// tables stand in.
struct SockDiagFailure {
  bool refused = false;
  std::string text;
};

// Where owners are asked: the kernel's socket diagnostics, and the /proc
// table at a path (nothing when it cannot be read). Tests stand in for both.
struct OwnerSources {
  std::function<Result<uid_t, SockDiagFailure>(const SocketEnds&)> ask_netlink;
  std::function<std::optional<std::string>(const char* path)> read_table;
};
OwnerSources kernel_owner_sources();

// The uid that owns the peer's socket: asked of the kernel's socket
// diagnostics over netlink, and read from /proc/net/tcp or tcp6 when
// netlink is refused. The error says why neither could tell.
//
// A socket that no process holds any more (closed by its program, or in
// TIME_WAIT) has inode 0, and in TIME_WAIT the kernel reports it as uid 0
// whoever opened it: its owner is unknown, never root.
Result<uid_t, std::string> peer_socket_owner(const SocketEnds& ends);

// The owners of a burst of peers, in their order. Netlink answers each
// one until it refuses once; from then on a /proc table, which lists every
// socket of the machine (tens of thousands under a flood), is read once
// for the rest of the burst and searched for all of them in one pass.
// Every connection of the burst was accepted before the table is read, so
// each appears in it as it is.
std::vector<Result<uid_t, std::string>> peer_socket_owners(
    const std::vector<SocketEnds>& peers, const OwnerSources& sources = kernel_owner_sources());

// Looks for the peer's socket (its local address is `ends.peer`, its
// remote address `ends.local`) in a /proc/net/tcp or tcp6 table.
Result<uid_t, std::string> find_owner_in_proc_table(std::string_view table, const SocketEnds& ends);

// The same for many peers, in one pass over the table.
std::vector<Result<uid_t, std::string>> find_owners_in_proc_table(
    std::string_view table, const std::vector<SocketEnds>& peers);

// Reads the kernel's answer to one SOCK_DIAG_BY_FAMILY lookup.
Result<uid_t, SockDiagFailure> read_sock_diag_reply(std::string_view reply);

}  // namespace velmora
