#pragma once
// Who may talk to the loopback server. Any web page the user visits can send requests to
// 127.0.0.1, and a DNS-rebinding page can even make them look same-origin, so every request
// must name our loopback host and port, and every request that can change something must
// come from our own page (or from a non-browser client, which sends neither header).

#include <optional>
#include <string_view>

namespace orva {

struct RequestFacts {
  unsigned short localPort = 0;
  std::string_view method;
  std::string_view host;                     // the Host header
  std::optional<std::string_view> secFetchSite;
  std::optional<std::string_view> origin;
  bool isUpgrade = false;
};

enum class GuardVerdict { allow, foreignHost, crossOrigin };

GuardVerdict checkRequest(const RequestFacts& facts);

}  // namespace orva
