/*
 * Turns a typed gateway address into its stored form, lists the addresses to probe around it, and
 * packs the chosen one into the query of a loopback page address. The functions work on text alone
 * and share no state. Just the normaliser adds a scheme; the others use the address as it is
 * given.
 */
#include "core/gateway_url.hpp"

#include "core/text.hpp"

namespace orva {

std::string_view trimTrailingSlashes(std::string_view value) {
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  return value;
}

std::string normalizeGatewayURL(std::string_view value) {
  // Until neither changes anything: "gw / " must lose its blank and its slash alike, so
  // that a normalised address normalises to itself.
  for (;;) {
    const std::string_view trimmed = trimTrailingSlashes(trimSpace(value));
    // Both trims can only shorten the view, so equal sizes mean nothing changed. "gw / " goes to
    // "gw ", then to "gw", and the third pass ends the loop.
    if (trimmed.size() == value.size()) break;
    value = trimmed;
  }
  std::string result(value);
  if (!result.empty() && !result.starts_with("http://") && !result.starts_with("https://")) {
    result.insert(0, "http://");
  }
  return result;
}

std::vector<std::string> gatewayCandidates(const std::string& initial, const GatewayPresets& presets) {
  std::vector<std::string> candidates;
  // The comparison is on exact text: the default URL with an extra "/" counts as another address.
  if (!initial.empty() && initial != presets.defaultURL) candidates.push_back(initial);
  candidates.emplace_back(kLoopbackGatewayURL);
  candidates.push_back("http://" + presets.overlayAddress + ":9080");
  candidates.push_back("http://" + presets.privateAddress + ":9080");
  candidates.push_back(presets.defaultURL);
  return candidates;
}

std::string fallbackGatewayURL(const std::string& initial) {
  if (initial.empty()) return std::string(kLoopbackGatewayURL);
  return std::string(trimTrailingSlashes(initial));
}

std::string escapeQueryComponent(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // `c` is unsigned, so both halves index 0 to 15: "/" is 0x2F and becomes "%2F".
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

std::string pageURL(unsigned short port, std::string_view gatewayURL) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?gateway=" + escapeQueryComponent(gatewayURL);
}

}  // namespace orva
