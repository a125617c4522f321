#pragma once

#include <memory>

#include "net/exchange.hpp"

namespace orva {
class GatewayAddress;
}

namespace orva::net {

// The handler that forwards a request to the gateway `gateway` names at that moment and
// relays its reply.
Handler gatewayProxy(std::shared_ptr<const GatewayAddress> gateway);

}  // namespace orva::net
