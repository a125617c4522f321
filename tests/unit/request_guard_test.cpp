/*
 * Checks which requests to a local server on port 5000 are let through, from the method, the Host
 * header, two browser headers and whether the connection asks for an upgrade. A Host that is not a
 * loopback name with the right port is refused as foreign. Requests that change something, and
 * upgrades, must also come from the server's own page.
 */
#include <gtest/gtest.h>

#include "core/request_guard.hpp"

namespace orva {
namespace {

TEST(RequestGuard, ForgedAndGenuineRequests) {
  using V = GuardVerdict;
  using O = std::optional<std::string_view>;
  struct Case {
    const char* name;
    std::string_view method, host;
    // nullopt means the header was not sent, which differs from one sent with the text "null".
    O secFetchSite, origin;
    bool upgrade;
    V verdict;
  };
  // The rebinding row says same-origin and is still refused, because the browser judges by name
  // and the name is the foreign one. A cross-site GET passes, but the same GET as an upgrade does
  // not, since it would open a lasting two-way channel. Without Sec-Fetch-Site the Origin decides,
  // and scheme and port must both match. With neither header the POST passes, as from a client
  // that is no browser.
  const Case cases[] = {
      {"page GET", "GET", "127.0.0.1:5000", "same-origin", std::nullopt, false, V::allow},
      {"localhost host", "GET", "LocalHost:5000", std::nullopt, std::nullopt, false, V::allow},
      {"ipv6 loopback host", "GET", "[::1]:5000", std::nullopt, std::nullopt, false, V::allow},
      {"DNS rebinding host", "GET", "evil.example:5000", "same-origin", std::nullopt, false, V::foreignHost},
      {"wrong port", "GET", "127.0.0.1:5001", std::nullopt, std::nullopt, false, V::foreignHost},
      {"no port", "GET", "127.0.0.1", std::nullopt, std::nullopt, false, V::foreignHost},
      {"missing host", "GET", "", std::nullopt, std::nullopt, false, V::foreignHost},
      {"cross-site GET is only reading", "GET", "127.0.0.1:5000", "cross-site", "http://evil", false, V::allow},
      {"page POST", "POST", "127.0.0.1:5000", "same-origin", "http://127.0.0.1:5000", false, V::allow},
      {"typed into the address bar", "POST", "127.0.0.1:5000", "none", std::nullopt, false, V::allow},
      {"cross-site POST", "POST", "127.0.0.1:5000", "cross-site", "http://evil.example", false, V::crossOrigin},
      {"same-site POST", "POST", "127.0.0.1:5000", "same-site", "http://localhost:5000", false, V::crossOrigin},
      {"origin only, same", "PUT", "localhost:5000", std::nullopt, "http://localhost:5000", false, V::allow},
      {"origin only, other port", "DELETE", "127.0.0.1:5000", std::nullopt, "http://127.0.0.1:6000", false, V::crossOrigin},
      {"origin null", "POST", "127.0.0.1:5000", std::nullopt, "null", false, V::crossOrigin},
      {"https origin", "POST", "127.0.0.1:5000", std::nullopt, "https://127.0.0.1:5000", false, V::crossOrigin},
      {"no browser headers", "POST", "127.0.0.1:5000", std::nullopt, std::nullopt, false, V::allow},
      {"cross-site upgrade", "GET", "127.0.0.1:5000", "cross-site", "http://evil", true, V::crossOrigin},
      {"own page upgrade", "GET", "127.0.0.1:5000", "same-origin", "http://127.0.0.1:5000", true, V::allow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkRequest({5000, c.method, c.host, c.secFetchSite, c.origin, c.upgrade}), c.verdict);
  }
}

}  // namespace
}  // namespace orva
