/*
 * Turns requested addresses into full ones on the gateway and tells web addresses from others.
 */
#include "core/bridge_urls.hpp"

#include "core/text.hpp"

namespace orva {

bool isWebAddress(std::string_view url) {
  // substr stops at the end of the text, so a short or empty url compares unequal and does not
  // throw.
  return equalsIgnoreCase(url.substr(0, 7), "http://") || equalsIgnoreCase(url.substr(0, 8), "https://");
}

std::string onGateway(std::string_view url, std::string_view gateway) {
  if (url.starts_with('/')) return std::string(gateway) + std::string(url);
  return std::string(url);
}

std::optional<std::string> openURLTarget(std::string_view requested, std::string_view gateway) {
  const std::string_view trimmed = trimSpace(requested);
  std::string target = trimmed.empty() ? std::string(gateway) : onGateway(trimmed, gateway);
  // Checked after joining, so "/docs" passes only if the gateway is itself a web address.
  if (!isWebAddress(target)) return std::nullopt;
  return target;
}

}  // namespace orva
