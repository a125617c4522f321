#pragma once
// Header rules of the gateway proxy: hop-by-hop fields, upgrades, X-Forwarded-For, and the
// body framing it accepts. Pure rules on header fields, no sockets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_types.hpp"

namespace orva::net {

// Whether the request's body framing is one the proxy may forward: no Transfer-Encoding, or
// exactly the single coding "chunked". Anything else ("gzip, chunked", "chunked, gzip",
// "identity") would let the gateway and this server disagree about where the body ends.
bool hasSoundBodyFraming(const http::fields& fields);

// The protocol a request or a 101 reply switches to: the Upgrade value when Connection names
// "upgrade", else "".
std::string upgradeType(const http::fields& fields);

// Whether a comma-separated header (all its fields) lists `token`, parameters aside.
bool headerHasToken(const http::fields& fields, http::field name, std::string_view token);

// Removes the hop-by-hop fields: the fixed list and every field named in Connection. The
// framing fields (Content-Length, Host) are left to the caller.
void removeHopByHop(http::fields& fields);

// How the request body travels to the gateway.
struct RequestFraming {
  std::optional<std::uint64_t> contentLength;  // a declared length
  bool chunked = false;                        // a body of unknown length
};

struct GatewayRequestFacts {
  std::string_view method;
  std::string_view hostHeader;     // the gateway's host and port as written
  std::string_view clientAddress;  // the page's address, for X-Forwarded-For
  RequestFraming framing;
  // The gateway connection may serve further requests afterwards: no "Connection: close".
  bool persistent = false;
};

// The fields sent to the gateway for the client's request fields.
http::fields gatewayRequestFields(const http::fields& client, const GatewayRequestFacts& facts);

// The fields relayed to the client for the gateway's reply fields (framing fields removed:
// the caller sets Content-Length or chunked coding). `keepTrailerDeclaration` keeps the
// gateway's Trailer field, for replies whose trailers are passed on.
http::fields clientReplyFields(const http::fields& gateway, bool keepTrailerDeclaration);

// The trailer fields worth passing on: framing and hop-by-hop fields dropped.
http::fields passableTrailers(const http::fields& trailers);

}  // namespace orva::net
