/*
 * Decides from a few request headers, in a fixed order where the first rule that applies settles
 * the verdict. The host is checked for every request, and plain reads then pass. For the rest
 * Sec-Fetch-Site decides alone when present, Origin is the fallback, and a request with neither is
 * allowed.
 */
#include "core/request_guard.hpp"

#include <boost/url/parse.hpp>

#include <string>

#include "core/text.hpp"

namespace orva {
namespace {

bool isLoopbackHost(std::string_view host, unsigned short port) {
  const std::string suffix = ":" + std::to_string(port);
  if (!host.ends_with(suffix)) return false;
  host.remove_suffix(suffix.size());
  return host == "127.0.0.1" || equalsIgnoreCase(host, "localhost") || host == "[::1]";
}

bool isSafeMethod(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

// "http://127.0.0.1:1234" must name exactly the host and port the request was sent to.
bool originMatchesHost(std::string_view origin, std::string_view host) {
  // An origin of "null" is no absolute URI, so it fails here and counts as foreign.
  auto parsed = boost::urls::parse_absolute_uri(origin);
  if (!parsed || !parsed->has_authority()) return false;
  if (parsed->scheme() != "http") return false;
  std::string authority(parsed->encoded_host_and_port());
  return equalsIgnoreCase(authority, host);
}

}  // namespace

GuardVerdict checkRequest(const RequestFacts& facts) {
  if (!isLoopbackHost(facts.host, facts.localPort)) return GuardVerdict::foreignHost;
  // A WebSocket handshake is a GET, so upgrades must go on to the origin checks.
  if (isSafeMethod(facts.method) && !facts.isUpgrade) return GuardVerdict::allow;
  if (facts.secFetchSite) {
    return *facts.secFetchSite == "same-origin" || *facts.secFetchSite == "none" ? GuardVerdict::allow
                                                                                 : GuardVerdict::crossOrigin;
  }
  if (facts.origin) {
    return originMatchesHost(*facts.origin, facts.host) ? GuardVerdict::allow : GuardVerdict::crossOrigin;
  }
  return GuardVerdict::allow;
}

}  // namespace orva
