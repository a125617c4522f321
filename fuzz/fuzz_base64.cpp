// Strict base64, with OpenSSL's decoder as the oracle: strictly valid text decodes to what
// OpenSSL decodes it to, anything else is refused, and encoding then decoding gives the bytes
// back.

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base64.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool inAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Whole groups of four alphabet characters, the last of which may end in "=" or "==".
bool isStrictlyValid(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  if (padding == 1 && text.back() != '=') return false;  // "x=" followed by an alphabet character
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    if (!inAlphabet(text[i])) return false;
  }
  return true;
}

std::string withoutLineBreaks(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != '\r' && c != '\n') kept += c;
  }
  return kept;
}

std::string openSslDecode(std::string_view text, std::size_t padding) {
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  require(n >= 0);
  // EVP_DecodeBlock counts the zero bytes that padding stands for.
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::string openSslEncode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The input as base64 text: line breaks are skipped, everything else must be strict.
  const auto decoded = orva::base64::decode(text);
  const std::string unbroken = withoutLineBreaks(text);
  require(decoded.has_value() == isStrictlyValid(unbroken));
  if (decoded && !unbroken.empty()) {
    const std::size_t padding = (unbroken.back() == '=') + (unbroken[unbroken.size() - 2] == '=');
    require(*decoded == openSslDecode(unbroken, padding));
  }

  // The input as bytes: the encoding matches OpenSSL's and decodes back to them.
  const std::string encoded = orva::base64::encode(text);
  require(encoded == openSslEncode(text));
  const auto roundTrip = orva::base64::decode(encoded);
  require(roundTrip && *roundTrip == text);
  return 0;
}
