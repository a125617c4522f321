#pragma once

#include "net/http_types.hpp"

namespace orva {
class GatewayAddress;
}

namespace orva::bridge {

// POST {"gateway": "..."}: stores the address first, then probes it (2.5 s) and answers
// {"gateway": stored, "healthy": bool}. The switch stands even when the probe fails.
net::Response handleSetGateway(const net::Request& request, GatewayAddress& gateway);

}  // namespace orva::bridge
