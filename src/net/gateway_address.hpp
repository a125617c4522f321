#pragma once
// The one gateway the program talks to. Every proxied request and every gateway download
// reads it afresh, so a switch takes effect on the next request.

#include <string>
#include <string_view>

namespace orva {

std::string getGatewayURL();

// Stores the normalised form of `value` (see normalizeGatewayURL).
void setGatewayURL(std::string_view value);

}  // namespace orva
