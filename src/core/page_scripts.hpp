#pragma once
// Scripts the window host adds to every document before the page's own scripts run.

#include <string>
#include <string_view>

namespace orva {

// A double-quoted JavaScript string literal: quotes, backslashes and control characters escaped.
std::string javascriptStringLiteral(std::string_view text);

// On DOMContentLoaded: fills #loginGateway and #stGatewayDisplayUrl when present, sets the
// global `currentGateway` and calls `updateGatewayLabel` when the page defines it.
std::string gatewayInitScript(std::string_view gatewayURL);

// Defines the global `nativeGetDefaultGateway`, a function returning a promise of the gateway
// address the window was opened with.
std::string nativeGatewayBindingScript(std::string_view gatewayURL);

}  // namespace orva
