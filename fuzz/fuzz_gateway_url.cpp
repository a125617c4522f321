// The gateway address rules: normalising a typed address is a fixed point, and the page URL
// carries the address in a query component that decodes back to it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/gateway_url.hpp"
#include "core/text.hpp"

namespace {

void require(bool condition) {
  // Aborts rather than using assert, which NDEBUG would compile out; the fuzzer records the abort
  // as a crash.
  if (!condition) std::abort();
}

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Lower-case digits give -1, so an escape such as "%2f" fails the decoder below while "%2F"
// passes.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The form decoding a browser applies to a query component.
std::string unescapeQueryComponent(std::string_view escaped) {
  std::string out;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must be present: "%3A" gives 3 * 16 + 10 = 58, a colon, while a trailing "%3"
      // aborts.
      require(i + 2 < escaped.size() && hexValue(escaped[i + 1]) >= 0 && hexValue(escaped[i + 2]) >= 0);
      out += static_cast<char>(hexValue(escaped[i + 1]) * 16 + hexValue(escaped[i + 2]));
      i += 2;
    } else {
      // A raw ":" or "/" aborts here, so the escaping itself is checked and not just the round
      // trip.
      require(isUnreserved(c));
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view typed(reinterpret_cast<const char*>(data), size);

  const std::string normalized = orva::normalizeGatewayURL(typed);
  require(orva::normalizeGatewayURL(normalized) == normalized);
  // An input may normalise to nothing; the scheme and ending rules hold for a non-empty result
  // only.
  if (!normalized.empty()) {
    require(normalized.starts_with("http://") || normalized.starts_with("https://"));
    require(normalized.back() != '/');
    require(orva::trimSpace(normalized) == normalized);
  }
  require(orva::trimTrailingSlashes(normalized) == normalized);

  const std::string page = orva::pageURL(8080, normalized);
  // The port must match the one passed to pageURL, and the prefix check makes the substr below
  // valid.
  constexpr std::string_view kPrefix = "http://127.0.0.1:8080/?gateway=";
  require(page.starts_with(kPrefix));
  require(unescapeQueryComponent(std::string_view(page).substr(kPrefix.size())) == normalized);

  const orva::GatewayPresets presets{"http://localhost:9080", "127.0.0.2", "127.0.0.3"};
  const auto candidates = orva::gatewayCandidates(normalized, presets);
  require(!candidates.empty() && candidates.back() == presets.defaultURL);
  // The default is last in every list; a typed address leads it unless it is empty or equals that
  // default.
  if (!normalized.empty() && normalized != presets.defaultURL) require(candidates.front() == normalized);
  const std::string fallback = orva::fallbackGatewayURL(normalized);
  require(!fallback.empty());
  return 0;
}
