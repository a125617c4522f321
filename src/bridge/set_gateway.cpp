/*
 * Switches the gateway address from a JSON request and reports whether the new one responds.
 */
#include "bridge/set_gateway.hpp"

#include <boost/json/object.hpp>

#include "core/json_codec.hpp"
#include "core/text.hpp"
#include "net/gateway_address.hpp"
#include "net/health_probe.hpp"
#include "net/replies.hpp"

namespace orva::bridge {

net::Response handleSetGateway(const net::Request& request, GatewayAddress& gateway) {
  using net::http::status;

  auto fields = json::decodeRequest(request.body(), {{"gateway", json::FieldKind::text}});
  // An undecodable body and a blank address get the same 400, before the stored address is
  // touched.
  if (!fields || trimSpace(fields->text("gateway")).empty()) {
    return net::errorReply(status::bad_request, "Missing gateway URL");
  }

  gateway.set(fields->text("gateway"));
  // Read back so that the probe and the reply use the address as held; an empty one is unhealthy
  // without a probe.
  const std::string stored = gateway.get();
  const bool healthy = !stored.empty() && isGatewayHealthy(stored, kSwitchProbeTimeout);

  boost::json::object reply;
  reply["gateway"] = stored;
  reply["healthy"] = healthy;
  return net::jsonReply(reply);
}

}  // namespace orva::bridge
