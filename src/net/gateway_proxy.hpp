#pragma once

#include "net/exchange.hpp"

namespace orva::net {

// Forwards the request to the current gateway and relays its reply.
void proxyToGateway(Exchange& exchange);

}  // namespace orva::net
