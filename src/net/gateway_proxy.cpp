#include "net/gateway_proxy.hpp"

#include "core/log.hpp"
#include "net/replies.hpp"

namespace orva::net {

// Placeholder until the relay lands: every proxied request fails like an unreachable gateway.
void proxyToGateway(Exchange& exchange) {
  log::line("http: proxy error: gateway proxy not built yet");
  exchange.closeConnection();
  exchange.send(emptyReply(http::status::bad_gateway));
}

}  // namespace orva::net
