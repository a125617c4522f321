#pragma once
// Where a proxied request goes: the gateway address parsed into a target, and the request
// line rewritten onto it. Pure rules, no sockets.

#include <string>
#include <string_view>
#include <variant>

namespace orva::net {

struct GatewayTarget {
  bool secure = false;     // "https"
  std::string host;        // for connecting and for the certificate check: decoded, no brackets
  std::string port;        // as written, or the scheme's default
  std::string hostHeader;  // host and port exactly as written in the address
  std::string path;        // escaped, possibly empty
  std::string query;       // escaped, without "?"; empty when absent
};

// The address does not parse: the reply is 502 "Invalid Gateway URL".
struct UnparsableGateway {};

// The address parses but names nothing one can connect to (empty, no host, another scheme):
// it fails like an unreachable gateway, with `message` in the log.
struct UnusableGateway {
  std::string message;
};

using GatewayTargetResult = std::variant<GatewayTarget, UnparsableGateway, UnusableGateway>;

GatewayTargetResult parseGatewayTarget(std::string_view gatewayURL);

// Joins two escaped paths with exactly one "/" between them.
std::string joinSlash(std::string_view base, std::string_view path);

// The gateway's query first, then the request's, joined with "&" when both are present.
std::string joinQueries(std::string_view gatewayQuery, std::string_view requestQuery);

// The request target sent to the gateway for the client's request target (origin form, or
// absolute form of which the path and query count). Bytes not allowed in a path are escaped;
// the query travels as the client wrote it.
std::string outgoingTarget(const GatewayTarget& target, std::string_view requestTarget);

}  // namespace orva::net
