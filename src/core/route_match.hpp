#pragma once
// Path-pattern routing of the local server: patterns ending in "/" match every path below
// them, the others one path exactly; the longest match wins and "/" catches the rest.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

// The cleaned form of a decoded request path: "." and ".." resolved, doubled slashes
// collapsed, a leading "/" ensured and a trailing "/" kept.
std::string cleanRequestPath(std::string_view path);

struct RouteDecision {
  // Index into the pattern list, when the request is served.
  std::optional<std::size_t> route;
  // Otherwise the decoded path to redirect to (301).
  std::string redirectPath;
};

// `patterns` must contain "/". `path` is the decoded request path.
RouteDecision decideRoute(const std::vector<std::string>& patterns, std::string_view path);

// Percent-decodes a request path; nullopt when an escape is malformed.
std::optional<std::string> decodeRequestPath(std::string_view rawPath);

// Escapes a decoded path for a Location header.
std::string encodeRequestPath(std::string_view path);

}  // namespace orva
