#include "core/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVA_BASE64_SSSE3 1
#endif

namespace orva::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every pair of output characters for a 12-bit input value, so that three input bytes need
// two lookups.
constexpr std::array<std::uint16_t, 4096> makePairTable() {
  std::array<std::uint16_t, 4096> table{};
  for (unsigned v = 0; v < 4096; ++v) {
    const auto first = static_cast<unsigned char>(kAlphabet[v >> 6]);
    const auto second = static_cast<unsigned char>(kAlphabet[v & 0x3F]);
    // Little-endian memory order: the first character at the lower address.
    table[v] = static_cast<std::uint16_t>(first | (second << 8));
  }
  return table;
}
constexpr auto kPairs = makePairTable();

// Decoding tables, one per position in a group of four characters. Each maps a character to
// its bits already shifted into place inside the three output bytes (little-endian), so a
// group decodes as the OR of four lookups. Characters outside the alphabet (including "=")
// set bit 24, which survives the OR and marks the group as bad.
constexpr std::uint32_t kBad = 0x01FFFFFF;

constexpr int sextet(char c) {
  for (int i = 0; i < 64; ++i) {
    if (kAlphabet[i] == c) return i;
  }
  return -1;
}

template <int Position>
constexpr std::array<std::uint32_t, 256> makeDecodeTable() {
  std::array<std::uint32_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const int v = sextet(static_cast<char>(c));
    if (v < 0) {
      table[c] = kBad;
      continue;
    }
    const auto u = static_cast<std::uint32_t>(v);
    if constexpr (Position == 0) table[c] = u << 2;
    if constexpr (Position == 1) table[c] = (u >> 4) | ((u & 0x0F) << 12);
    if constexpr (Position == 2) table[c] = ((u >> 2) << 8) | ((u & 0x03) << 22);
    if constexpr (Position == 3) table[c] = u << 16;
  }
  return table;
}
constexpr auto kD0 = makeDecodeTable<0>();
constexpr auto kD1 = makeDecodeTable<1>();
constexpr auto kD2 = makeDecodeTable<2>();
constexpr auto kD3 = makeDecodeTable<3>();

inline std::uint32_t group(const unsigned char* s) { return kD0[s[0]] | kD1[s[1]] | kD2[s[2]] | kD3[s[3]]; }

// Decodes text without line breaks.
std::optional<std::string> decodeClean(std::string_view text) {
  if (text.empty()) return std::string();
  if (text.size() % 4 != 0) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;

  // The output has room for a four-byte store after the last whole group.
  std::string out(groups * 3 + 1, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());

  // Every group but the last carries no padding: decode them all, and look at the
  // accumulated bad bit once at the end.
  std::uint32_t bad = 0;
  std::size_t g = 0;
  for (; g + 4 < groups; g += 4) {
    const std::uint32_t a = group(in), b = group(in + 4), c = group(in + 8), d = group(in + 12);
    bad |= a | b | c | d;
    std::memcpy(o, &a, 4);
    std::memcpy(o + 3, &b, 4);
    std::memcpy(o + 6, &c, 4);
    std::memcpy(o + 9, &d, 4);
    in += 16;
    o += 12;
  }
  for (; g + 1 < groups; ++g) {
    const std::uint32_t a = group(in);
    bad |= a;
    std::memcpy(o, &a, 4);
    in += 4;
    o += 3;
  }
  if (bad & 0xFF000000u) return std::nullopt;

  // The last group: "xx==" gives one byte, "xxx=" two, "xxxx" three.
  std::size_t tail = 3;
  std::uint32_t last;
  if (in[3] == '=') {
    if (in[2] == '=') {
      tail = 1;
      last = kD0[in[0]] | kD1[in[1]];
    } else {
      tail = 2;
      last = kD0[in[0]] | kD1[in[1]] | kD2[in[2]];
    }
  } else {
    last = group(in);
  }
  if (last & 0xFF000000u) return std::nullopt;
  std::memcpy(o, &last, 4);
  out.resize((groups - 1) * 3 + tail);
  return out;
}

std::string withoutLineBreaks(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') kept += c;
  }
  return kept;
}

#ifdef ORVA_BASE64_SSSE3
// Encodes 12 bytes into 16 characters per step with SSSE3, every x86-64 processor since
// 2006 (W. Muła and D. Lemire, "Faster Base64 Encoding and Decoding Using AVX2
// Instructions", 2018, section 3, in its 128-bit form): four times the table loop's speed
// on a 512 KiB chunk. Each step loads 16 bytes and uses 12, so it stops while 16 remain;
// returns how many bytes it encoded.
__attribute__((target("ssse3"))) std::size_t encodeBlocksSsse3(char* o, const unsigned char* in, std::size_t size) {
  // Each 32-bit lane gets input bytes (b1, b0, b2, b1) of its three, so that the four
  // 6-bit fields can be moved into four bytes with two multiplies.
  const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  // From a 6-bit value to its character: the offset to add, chosen by its range
  // (A-Z, a-z, 0-9, "+", "/").
  const __m128i offsets = _mm_setr_epi8(static_cast<char>('a' - 26), static_cast<char>('0' - 52),
                                        static_cast<char>('0' - 52), static_cast<char>('0' - 52),
                                        static_cast<char>('0' - 52), static_cast<char>('0' - 52),
                                        static_cast<char>('0' - 52), static_cast<char>('0' - 52),
                                        static_cast<char>('0' - 52), static_cast<char>('0' - 52),
                                        static_cast<char>('0' - 52), static_cast<char>('+' - 62),
                                        static_cast<char>('/' - 63), 'A', 0, 0);
  std::size_t done = 0;
  for (; done + 16 <= size; done += 12) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    v = _mm_shuffle_epi8(v, spread);
    const __m128i high = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i low = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    const __m128i sextets = _mm_or_si128(high, low);
    // 0..25 -> 13, 26..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12: the offset's index.
    __m128i range = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
    range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), sextets), _mm_set1_epi8(13)));
    const __m128i text = _mm_add_epi8(_mm_shuffle_epi8(offsets, range), sextets);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + done / 3 * 4), text);
  }
  return done;
}

bool hasSsse3() {
  static const bool has = [] {
    // Safe to call again; needed when this runs before the runtime's own constructors have.
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
#endif

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out(encodedSize(bytes.size()), '\0');
  encodeInto(out.data(), bytes);
  return out;
}

void encodeInto(char* o, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
#ifdef ORVA_BASE64_SSSE3
  if (hasSsse3()) {
    const std::size_t done = encodeBlocksSsse3(o, in, bytes.size());
    in += done;
    o += done / 3 * 4;
    bytes.remove_prefix(done);
  }
#endif
  const std::size_t whole = bytes.size() / 3;
  for (std::size_t i = 0; i < whole; ++i) {
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    std::memcpy(o, &kPairs[v >> 12], 2);
    std::memcpy(o + 2, &kPairs[v & 0xFFF], 2);
    in += 3;
    o += 4;
  }
  const std::size_t rest = bytes.size() - whole * 3;
  if (rest > 0) {
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 0x3F];
    o[2] = rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    o[3] = '=';
  }
}

std::optional<std::string> decode(std::string_view text) {
  // Line breaks are rare (the page never sends them), so try the text as it is first.
  if (auto bytes = decodeClean(text)) return bytes;
  if (text.find_first_of("\r\n") == std::string_view::npos) return std::nullopt;
  return decodeClean(withoutLineBreaks(text));
}

}  // namespace orva::base64
