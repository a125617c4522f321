#include "net/health_probe.hpp"

#include "core/bridge_urls.hpp"
#include "core/log.hpp"
#include "net/gateway_request.hpp"

namespace orva {
namespace {

// Stops the transfer at the first body byte: only the status matters.
size_t stopAtBody(char*, size_t, size_t, void*) { return 0; }

}  // namespace

bool isGatewayHealthy(const std::string& baseURL, std::chrono::milliseconds timeout) {
  const std::string url = std::string(trimTrailingSlashes(baseURL)) + std::string(kHealthPath);
  // A value without a scheme is no URL to fetch; curl would guess one, so refuse it here.
  if (!isWebAddress(url)) return false;
  auto request = net::newGatewayRequest(url, timeout);
  if (!request) return false;
  CURL* h = request.get();
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, stopAtBody);
  CURLcode result = curl_easy_perform(h);
  if (result != CURLE_OK && result != CURLE_WRITE_ERROR) return false;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status == 200;
}

std::string probeHealthyGateway(const std::string& initial, const GatewayPresets& presets) {
  for (const std::string& candidate : gatewayCandidates(initial, presets)) {
    std::string base(trimTrailingSlashes(candidate));
    if (isGatewayHealthy(base, kDiscoveryTimeout)) {
      log::line(std::string(log::kTag) + "Auto-discovered online ORVA Gateway at " + base);
      return base;
    }
  }
  return fallbackGatewayURL(initial);
}

}  // namespace orva
