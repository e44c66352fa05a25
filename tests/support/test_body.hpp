#pragma once

// Response bodies for loopback tests. A generated body is a pure function of
// (seed, offset), so a test can serve a gigabyte and check any range of what
// arrived without holding either in memory.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmora::testkit {

class Body {
 public:
  // An empty text body.
  Body();

  // `size` bytes derived from `seed`; two bodies with the same seed agree on
  // every byte they share, whatever their sizes.
  static Body generated(std::uint64_t size, std::uint64_t seed = 0);
  static Body text(std::string content);

  std::uint64_t size() const { return size_; }

  // Copies bytes [offset, offset + out.size()) into `out`; the range must lie
  // inside the body.
  void copy(std::uint64_t offset, std::span<char> out) const;

  // Bytes [offset, offset + length), clipped to the body's end.
  std::string slice(std::uint64_t offset, std::uint64_t length) const;
  std::string bytes() const { return slice(0, size_); }

  // Lower-case hex SHA-256 of [offset, offset + length) clipped to the end;
  // streams, so it is cheap in memory for any size.
  std::string sha256_hex(std::uint64_t offset, std::uint64_t length) const;
  std::string sha256_hex() const { return sha256_hex(0, size_); }

 private:
  std::uint64_t size_ = 0;
  std::uint64_t seed_ = 0;
  std::shared_ptr<const std::string> text_;  // null for a generated body
};

std::string sha256_hex(std::string_view data);

// SHA-256 of a whole file, streamed; empty text when the file cannot be read.
std::string file_sha256_hex(const std::filesystem::path& path);

}  // namespace velmora::testkit
