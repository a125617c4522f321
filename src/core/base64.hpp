#pragma once
// Standard base64 (the alphabet with "+" and "/", padded with "=").

#include <optional>
#include <string>
#include <string_view>

namespace orva::base64 {

std::string encode(std::string_view bytes);

// The length of the encoding of `size` bytes.
constexpr std::size_t encodedSize(std::size_t size) { return 4 * ((size + 2) / 3); }
// Writes the encoding of `bytes` to `out`, which has room for encodedSize(bytes.size()).
void encodeInto(char* out, std::string_view bytes);

// Decodes standard base64. CR and LF anywhere in the text are skipped; any other character
// outside the alphabet, a length that is not a whole number of four-character groups once
// line breaks are gone, or "=" anywhere but as the one or two last characters fails.
// The empty text decodes to zero bytes.
std::optional<std::string> decode(std::string_view text);

}  // namespace orva::base64
