#include "bridge/set_gateway.hpp"

#include <boost/json/object.hpp>

#include "core/json_codec.hpp"
#include "core/text.hpp"
#include "net/gateway_address.hpp"
#include "net/health_probe.hpp"
#include "net/replies.hpp"

namespace orva::bridge {

net::Response handleSetGateway(const net::Request& request) {
  using net::http::status;
  if (request.method_string() != "POST") return net::emptyReply(status::method_not_allowed);

  auto fields = json::decodeRequest(request.body(), {{"gateway", json::FieldKind::text}});
  if (!fields || trimSpace(fields->text("gateway")).empty()) {
    return net::errorReply(status::bad_request, "Missing gateway URL");
  }

  setGatewayURL(fields->text("gateway"));
  const std::string stored = getGatewayURL();
  const bool healthy = !stored.empty() && isGatewayHealthy(stored, kSwitchProbeTimeout);

  boost::json::object reply;
  reply["gateway"] = stored;
  reply["healthy"] = healthy;
  return net::jsonReply(reply);
}

}  // namespace orva::bridge
