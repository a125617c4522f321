#pragma once
// Outgoing HTTP requests to a gateway (health probes, downloads), over libcurl.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

namespace orva::net {

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

// A GET of `url` with the rules every gateway request follows: http and https only (also
// after redirects, at most 10), direct connection without an outbound proxy, the gateway's
// certificate and host name verified against the system store, and `limit` for the whole
// transfer. Null when libcurl cannot make a handle.
CurlHandle newGatewayRequest(const std::string& url, std::chrono::milliseconds limit);

}  // namespace orva::net
