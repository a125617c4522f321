#include "core/base64.hpp"

#include <openssl/evp.h>

namespace orva::base64 {

std::string encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  // EVP_EncodeBlock writes whole output without line breaks, plus a terminating NUL.
  std::string buffer(out.size() + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buffer.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  buffer.resize(static_cast<std::size_t>(written));
  return buffer;
}

}  // namespace orva::base64
