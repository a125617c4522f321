#pragma once
// Rules for gateway addresses: how a typed address is stored, which candidates start-up
// probes, and how the address travels in the page URL.

#include <string>
#include <string_view>
#include <vector>

namespace orva {

// The build's preset addresses (host names or IPs, no scheme or port) and its default URL.
struct GatewayPresets {
  std::string defaultURL;
  std::string overlayAddress;
  std::string privateAddress;
};

// Trims white space and every trailing "/" (both, as long as either is left at the end), and
// puts "http://" in front of a non-empty value that starts with neither "http://" nor
// "https://" (case-sensitive).
std::string normalizeGatewayURL(std::string_view value);

// Removes every trailing "/".
std::string_view trimTrailingSlashes(std::string_view value);

// Candidates in probing order: `initial` first unless it is empty or the default URL, then
// the loopback gateway, the overlay and private presets, and the default URL.
std::vector<std::string> gatewayCandidates(const std::string& initial, const GatewayPresets& presets);

// What start-up settles on when no candidate answered.
std::string fallbackGatewayURL(const std::string& initial);

// Query-component escaping: unreserved bytes stay, blank becomes "+", the rest %XX.
std::string escapeQueryComponent(std::string_view value);

// "http://127.0.0.1:<port>/?gateway=<escaped gateway>".
std::string pageURL(unsigned short port, std::string_view gatewayURL);

inline constexpr std::string_view kHealthPath = "/api/v1/health";
inline constexpr std::string_view kLoopbackGatewayURL = "http://127.0.0.1:9080";

}  // namespace orva
