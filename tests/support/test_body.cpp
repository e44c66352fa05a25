/*
 * Produces test body bytes on demand and hashes them. A body either shares a string or holds just
 * a size and a seed; copy() chooses between the two, and slice() and the ranged hash clip their
 * range before they call it. Generated bytes are computed from seed and position, so separate
 * reads of the same range agree. The digests share one wrapper around an OpenSSL context.
 */
#include "tests/support/test_body.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <fstream>
#include <vector>

namespace velmora::testkit {
namespace {

// splitmix64: one multiply-xorshift round per 8-byte block, so generating a
// body costs about as much as copying it.
std::uint64_t block_value(std::uint64_t seed, std::uint64_t block) {
  std::uint64_t z = block * 0x9E3779B97F4A7C15ull + (seed ^ 0xD1B54A32D192ED03ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Fills out in three steps: the rest of a block that offset cuts into, whole blocks, then the
// start of a last block. For offset 13 and 29 bytes that is 3 bytes of block 1, blocks 2 to 4
// whole, and 2 bytes of block 5.
void generate(std::uint64_t seed, std::uint64_t offset, std::span<char> out) {
  std::size_t done = 0;
  const auto put_partial = [&](std::uint64_t position, std::size_t count) {
    std::uint64_t value = block_value(seed, position / 8);
    std::array<char, 8> little{};
    for (auto& byte : little) {
      byte = static_cast<char>(value & 0xFF);
      value >>= 8;
    }
    std::memcpy(out.data() + done, little.data() + position % 8, count);
    done += count;
  };
  if (offset % 8 != 0) {
    // The min keeps a short read inside out: 1 byte at offset 13 takes 1, not the 3 left in the
    // block.
    put_partial(offset, std::min<std::size_t>(8 - offset % 8, out.size()));
  }
  // Whole blocks: the byte order is fixed to little-endian on every host.
  for (std::uint64_t block = (offset + done) / 8; out.size() - done >= 8; ++block, done += 8) {
    std::uint64_t value = block_value(seed, block);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
    std::memcpy(out.data() + done, &value, 8);
  }
  if (done < out.size()) put_partial(offset + done, out.size() - done);
}

class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t length) { EVP_DigestUpdate(context_, data, length); }

  // Finalises the context, so call it once and after the last update().
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest.data(), &length);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
      text.push_back(kDigits[digest[i] >> 4]);
      text.push_back(kDigits[digest[i] & 0x0F]);
    }
    return text;
  }

 private:
  EVP_MD_CTX* context_;
};

}  // namespace

Body::Body() : text_(std::make_shared<const std::string>()) {}

Body Body::generated(std::uint64_t size, std::uint64_t seed) {
  Body body;
  body.size_ = size;
  body.seed_ = seed;
  // A null text_ is what marks a body as generated, so an empty text body must keep its pointer to
  // an empty string.
  body.text_.reset();
  return body;
}

Body Body::text(std::string content) {
  Body body;
  // Read before the move below, which may leave content empty.
  body.size_ = content.size();
  body.text_ = std::make_shared<const std::string>(std::move(content));
  return body;
}

void Body::copy(std::uint64_t offset, std::span<char> out) const {
  if (text_) {
    std::memcpy(out.data(), text_->data() + offset, out.size());
  } else {
    generate(seed_, offset, out);
  }
}

std::string Body::slice(std::uint64_t offset, std::uint64_t length) const {
  if (offset >= size_) return {};
  // Comparing with size_ - offset avoids the overflow that offset + length could have.
  length = std::min(length, size_ - offset);
  std::string out(static_cast<std::size_t>(length), '\0');
  copy(offset, std::span<char>(out.data(), out.size()));
  return out;
}

std::string Body::sha256_hex(std::uint64_t offset, std::uint64_t length) const {
  Sha256 hash;
  // A range starting at or past the end yields the digest of no bytes, not an empty string.
  if (offset < size_) {
    length = std::min(length, size_ - offset);
    // No more than the body: a small one costs no mebibyte to hash.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 20)));
    while (length > 0) {
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length));
      copy(offset, std::span<char>(buffer.data(), take));
      hash.update(buffer.data(), take);
      offset += take;
      length -= take;
    }
  }
  return hash.hex();
}

std::string sha256_hex(std::string_view data) {
  Sha256 hash;
  hash.update(data.data(), data.size());
  return hash.hex();
}

std::string file_sha256_hex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Sha256 hash;
  std::error_code size_error;
  const auto size = std::filesystem::file_size(path, size_error);
  // At least 1 byte even for an empty file: reads into an empty buffer would never reach end of
  // file, and the loop below would not end.
  std::vector<char> buffer(
      size_error ? 1 << 20
                 : static_cast<std::size_t>(std::clamp<std::uintmax_t>(size, 1, 1 << 20)));
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = in.gcount();
    if (got > 0) hash.update(buffer.data(), static_cast<std::size_t>(got));
  }
  if (in.bad()) return {};
  return hash.hex();
}

}  // namespace velmora::testkit
