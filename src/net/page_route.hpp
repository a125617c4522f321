#pragma once

#include <string_view>

#include "net/exchange.hpp"

namespace orva::net {

// The catch-all route: exactly "/" (any method, any query) gets the page with caching off and
// its content rules (the Content-Security-Policy header); every other path goes to `otherwise`
// (the gateway proxy).
Handler rootHandler(std::string_view page, std::string_view contentPolicy, Handler otherwise);

}  // namespace orva::net
