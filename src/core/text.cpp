/*
 * Offers text helpers that work on bytes and know UTF-8 only for white space. trimSpace peels one
 * code point at a time off each end and returns a view into the caller's text, valid only while
 * that text lives.
 */
#include "core/text.hpp"

#include <cctype>

namespace orva {
namespace {

// Length of the white-space code point at the start of `t`, or 0.
std::size_t leadingSpace(std::string_view t) {
  if (t.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(t[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto starts = [&](std::string_view p) { return t.starts_with(p); };
  if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
  if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") ||
      starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
    return 3;
  if (t.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(t[1]) == 0x80 &&
      static_cast<unsigned char>(t[2]) >= 0x80 && static_cast<unsigned char>(t[2]) <= 0x8A)
    return 3;  // U+2000..U+200A
  return 0;
}

std::size_t trailingSpace(std::string_view t) {
  // Tries tails of one to three bytes and accepts one that is exactly a white-space code point.
  // For a final U+00A0 the tail A0 fails, then C2 A0 matches.
  for (std::size_t len = 1; len <= 3 && len <= t.size(); ++len) {
    std::string_view tail = t.substr(t.size() - len);
    if (leadingSpace(tail) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string errorText(std::string_view operation, std::string_view path, std::string_view reason) {
  std::string text = std::string(operation) + " " + std::string(path) + ": " + std::string(reason);
  // The reason starts after the space and the ": ". For "open" and "/x" that is 4 + 1 + 2 + 2 = 9,
  // so "No such file" is lowered to "no such file".
  std::size_t at = operation.size() + 1 + path.size() + 2;
  // Keep acronyms such as "EOF" intact: only lower an initial capital followed by a small letter.
  if (at + 1 < text.size() && std::isupper(static_cast<unsigned char>(text[at])) &&
      std::islower(static_cast<unsigned char>(text[at + 1])))
    text[at] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
  return text;
}

}  // namespace orva
