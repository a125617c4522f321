/*
 * Makes repeatable test bytes from a seed and SHA-256 digests in lower-case hex. Files are hashed
 * piece by piece, so their size does not matter for memory.
 */
#include "content_checks.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>

namespace orva::test {

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  std::size_t i = 0;
  // For a size of 20, two draws fill 16 bytes and the loop below fills the last 4, one draw each.
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  for (; i < size; ++i) bytes[i] = static_cast<char>(random());
  return bytes;
}

namespace {

// Owns one digest context. Call hex once, after the last add, because it finishes the digest.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  void add(std::string_view bytes) { EVP_DigestUpdate(context_, bytes.data(), bytes.size()); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
      text += digits[digest[i] >> 4];
      text += digits[digest[i] & 0xF];
    }
    return text;
  }

 private:
  EVP_MD_CTX* context_;
};

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  Sha256 sha;
  sha.add(bytes);
  return sha.hex();
}

std::string sha256OfFile(const std::filesystem::path& path) {
  Sha256 sha;
  std::ifstream in(path, std::ios::binary);
  std::string buffer(1 << 20, '\0');
  // The last, shorter piece makes the read fail but still has a count; without the second test it
  // would be left out. A file that cannot be opened hashes like an empty one.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    sha.add({buffer.data(), static_cast<std::size_t>(in.gcount())});
  return sha.hex();
}

}  // namespace orva::test
