/*
 * Prepares a libcurl GET without sending it; the caller adds options such as a write callback and
 * performs it, and the handle cleans itself up.
 */
#include "net/gateway_request.hpp"

#include "platform/trust_store.hpp"

namespace orva::net {

CurlHandle newGatewayRequest(const std::string& url, std::chrono::milliseconds limit) {
  // Runs once even when first calls coincide; a failure is remembered, so later calls return null
  // too.
  static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  if (!initialised) return nullptr;
  CurlHandle handle{curl_easy_init()};
  if (!handle) return nullptr;
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // One budget shared by all redirects; libcurl takes 0 as no limit.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // Keeps timeouts off signals, which are process-wide and unsuited to several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, platform::curlSystemTrustOptions());
  return handle;
}

}  // namespace orva::net
