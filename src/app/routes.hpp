#pragma once
// The fixed route table of the local server.

#include <memory>

#include "net/router.hpp"

namespace orva {
class GatewayAddress;
}

namespace orva::app {

// `gateway` is the current gateway address, shared with the proxy and the endpoints that name
// it; the routes keep it alive.
std::shared_ptr<const net::Router> buildRouter(std::shared_ptr<GatewayAddress> gateway);

}  // namespace orva::app
