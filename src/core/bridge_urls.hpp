#pragma once
// Web addresses the local endpoints are given: the gateway-relative form and the schemes
// that may be fetched or opened.

#include <optional>
#include <string>
#include <string_view>

namespace orva {

// "http://" or "https://" at the start, in any letter case.
bool isWebAddress(std::string_view url);

// A path beginning with "/" is a path on the gateway: `gateway` (no trailing "/") goes in
// front of it. Anything else is used as it is.
std::string onGateway(std::string_view url, std::string_view gateway);

// What open-url opens: the trimmed text on the gateway, the gateway itself for an empty
// text; nullopt unless the result is a web address.
std::optional<std::string> openURLTarget(std::string_view requested, std::string_view gateway);

}  // namespace orva
