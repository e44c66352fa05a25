#include "apps/desktop/server/peer_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

namespace {

std::string errno_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::uint16_t port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in&>(address).sin_port;
  return reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
}

void copy_address(const sockaddr_storage& address, __be32 (&out)[4]) {
  std::memset(out, 0, sizeof out);
  if (address.ss_family == AF_INET) {
    out[0] = reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr;
  } else {
    std::memcpy(out, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
  }
}

// One exact lookup (SOCK_DIAG_BY_FAMILY without NLM_F_DUMP): the kernel
// finds the socket whose own end is the peer's and answers its uid.
Result<uid_t, SockDiagFailure> ask_sock_diag(const SocketEnds& ends) {
  Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.get() < 0) return fail(SockDiagFailure{true, "netlink: " + errno_text(errno)});
  // The network thread must not wait long on a kernel that never answers.
  const timeval limit{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<std::uint8_t>(ends.peer.ss_family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = port_of(ends.peer);
  message.request.id.idiag_dport = port_of(ends.local);
  copy_address(ends.peer, message.request.id.idiag_src);
  copy_address(ends.local, message.request.id.idiag_dst);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    return fail(SockDiagFailure{true, "netlink: " + errno_text(errno)});
  }
  std::array<char, 8192> reply{};
  const ssize_t got = ::recv(fd.get(), reply.data(), reply.size(), 0);
  if (got < 0) return fail(SockDiagFailure{true, "netlink: " + errno_text(errno)});
  return read_sock_diag_reply(std::string_view(reply.data(), static_cast<std::size_t>(got)));
}

constexpr const char* no_holder_text = "the socket is held by no process (its program closed it)";

// The kernel writes an address as the hexadecimal of each 32-bit word in
// host order, then the port: "0100007F:1F63" for 127.0.0.1:8035.
std::string proc_address_text(const sockaddr_storage& address) {
  __be32 words[4];
  copy_address(address, words);
  std::string text;
  const int count = address.ss_family == AF_INET ? 1 : 4;
  for (int i = 0; i < count; ++i) text += fmt::format("{:08X}", words[i]);
  return text + fmt::format(":{:04X}", ntohs(port_of(address)));
}

}  // namespace

Result<uid_t, SockDiagFailure> read_sock_diag_reply(std::string_view reply) {
  // nlmsghdr wants 4-byte alignment, which a view into any buffer lacks.
  std::vector<std::uint32_t> words((reply.size() + 3) / 4);
  std::memcpy(words.data(), reply.data(), reply.size());
  const auto* header = reinterpret_cast<const nlmsghdr*>(words.data());
  int remaining = static_cast<int>(reply.size());
  for (; NLMSG_OK(header, remaining); header = NLMSG_NEXT(header, remaining)) {
    if (header->nlmsg_type == NLMSG_ERROR) {
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) break;
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      const int code = -error->error;
      // ENOENT: no such socket, which /proc cannot change; anything else
      // means this kernel does not answer such questions.
      return fail(SockDiagFailure{code != ENOENT, "netlink: " + errno_text(code)});
    }
    if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      // The /proc tables would say the same, so they are not asked.
      if (socket->idiag_inode == 0) {
        return fail(SockDiagFailure{false, std::string("netlink: ") + no_holder_text});
      }
      return socket->idiag_uid;
    }
  }
  return fail(SockDiagFailure{true, "netlink: no answer"});
}

Result<SocketEnds, std::string> socket_ends(int fd) {
  SocketEnds ends;
  socklen_t length = sizeof ends.local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &length) < 0) {
    return fail(errno_text(errno));
  }
  length = sizeof ends.peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.peer), &length) < 0) {
    return fail(errno_text(errno));
  }
  return ends;
}

namespace {

// The next field of a /proc table line, spaces skipped.
std::string_view next_field(std::string_view& line) {
  const auto begin = line.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(begin);
  const auto end = std::min(line.find(' '), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

Result<uid_t, std::string> owner_from_entry(std::string_view uid, std::string_view inode) {
  if (inode == "0") return fail(std::string(no_holder_text));
  uid_t value = 0;
  const auto [end, error] = std::from_chars(uid.data(), uid.data() + uid.size(), value);
  if (error != std::errc() || end != uid.data() + uid.size()) {
    return fail(fmt::format("unreadable uid \"{}\"", uid));
  }
  return value;
}

}  // namespace

std::vector<Result<uid_t, std::string>> find_owners_in_proc_table(
    std::string_view table, const std::vector<SocketEnds>& peers) {
  std::vector<Result<uid_t, std::string>> owners(peers.size(), fail(std::string("no such socket")));
  // The peer's own end, then ours: the entry of the peer's socket.
  std::unordered_map<std::string, std::vector<std::size_t>> wanted;
  for (std::size_t i = 0; i < peers.size(); ++i) {
    wanted[proc_address_text(peers[i].peer) + " " + proc_address_text(peers[i].local)].push_back(i);
  }
  std::size_t left = wanted.size();
  bool titles = true;
  std::string key;
  while (!table.empty() && left > 0) {
    const auto end = std::min(table.find('\n'), table.size());
    std::string_view line = table.substr(0, end);
    table.remove_prefix(std::min(end + 1, table.size()));
    if (std::exchange(titles, false)) continue;
    std::string_view fields[10];
    for (auto& field : fields) field = next_field(line);
    if (fields[9].empty()) continue;
    key.assign(fields[1]);
    key += ' ';
    key += fields[2];
    const auto found = wanted.find(key);
    if (found == wanted.end()) continue;
    for (const std::size_t i : found->second) owners[i] = owner_from_entry(fields[7], fields[9]);
    wanted.erase(found);
    --left;
  }
  return owners;
}

Result<uid_t, std::string> find_owner_in_proc_table(std::string_view table,
                                                    const SocketEnds& ends) {
  return std::move(find_owners_in_proc_table(table, {ends}).front());
}

OwnerSources kernel_owner_sources() {
  return OwnerSources{ask_sock_diag, [](const char* path) -> std::optional<std::string> {
                        std::ifstream file(path);
                        if (!file) return std::nullopt;
                        std::stringstream table;
                        table << file.rdbuf();
                        return std::move(table).str();
                      }};
}

std::vector<Result<uid_t, std::string>> peer_socket_owners(const std::vector<SocketEnds>& peers,
                                                           const OwnerSources& sources) {
  std::vector<Result<uid_t, std::string>> owners(peers.size(), fail(std::string()));
  // The peers netlink would not tell about, per table, with netlink's text.
  struct Unasked {
    std::vector<std::size_t> at;
    std::vector<SocketEnds> ends;
    std::vector<std::string> netlink_texts;
  };
  Unasked v4;
  Unasked v6;
  // A kernel that refuses one question refuses the rest of the burst: the
  // others are not asked (a question that times out costs a second each).
  std::optional<std::string> refusal;
  for (std::size_t i = 0; i < peers.size(); ++i) {
    const SocketEnds& ends = peers[i];
    if (ends.peer.ss_family != AF_INET && ends.peer.ss_family != AF_INET6) {
      owners[i] = fail(fmt::format("not an internet socket (family {})", ends.peer.ss_family));
      continue;
    }
    if (!refusal) {
      auto asked = sources.ask_netlink(ends);
      if (asked) {
        owners[i] = asked.value();
        continue;
      }
      if (!asked.error().refused) {
        owners[i] = fail(asked.error().text);
        continue;
      }
      refusal = asked.error().text;
    }
    Unasked& unasked = ends.peer.ss_family == AF_INET ? v4 : v6;
    unasked.at.push_back(i);
    unasked.ends.push_back(ends);
    unasked.netlink_texts.push_back(*refusal);
  }
  for (auto [unasked, path] : {std::pair{&v4, "/proc/net/tcp"}, std::pair{&v6, "/proc/net/tcp6"}}) {
    if (unasked->at.empty()) continue;
    const auto table = sources.read_table(path);
    auto found = table ? find_owners_in_proc_table(*table, unasked->ends)
                       : std::vector<Result<uid_t, std::string>>{};
    for (std::size_t k = 0; k < unasked->at.size(); ++k) {
      const std::string& netlink_text = unasked->netlink_texts[k];
      auto& owner = owners[unasked->at[k]];
      if (!table) {
        owner = fail(fmt::format("{}; {}: cannot be read", netlink_text, path));
      } else if (found[k]) {
        owner = found[k].value();
      } else {
        owner = fail(fmt::format("{}; {}: {}", netlink_text, path, found[k].error()));
      }
    }
  }
  return owners;
}

Result<uid_t, std::string> peer_socket_owner(const SocketEnds& ends) {
  return std::move(peer_socket_owners({ends}).front());
}

}  // namespace velmora
