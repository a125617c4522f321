#include "net/health_probe.hpp"

#include <curl/curl.h>

#include <memory>

#include "core/log.hpp"
#include "core/text.hpp"

namespace orva {
namespace {

// Stops the transfer at the first body byte: only the status matters.
size_t stopAtBody(char*, size_t, size_t, void*) { return 0; }

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

void initialiseCurlOnce() {
  static const bool initialised = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)initialised;
}

}  // namespace

bool isGatewayHealthy(const std::string& baseURL, std::chrono::milliseconds timeout) {
  // A value without a scheme is no URL to fetch; curl would guess one, so refuse it here.
  const std::string_view base = baseURL;
  if (!equalsIgnoreCase(base.substr(0, 7), "http://") && !equalsIgnoreCase(base.substr(0, 8), "https://"))
    return false;
  initialiseCurlOnce();
  std::unique_ptr<CURL, CurlDeleter> curl{curl_easy_init()};
  if (!curl) return false;
  const std::string url = std::string(trimTrailingSlashes(baseURL)) + std::string(kHealthPath);
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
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
