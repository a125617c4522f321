#pragma once
// The byte tunnel after a 101 Switching Protocols: what either side sent ahead goes first,
// then bytes are copied both ways until either side closes, and the other is closed too.

#include <boost/asio/awaitable.hpp>

#include "net/exchange.hpp"
#include "net/http_types.hpp"
#include "net/proxy_connection.hpp"

namespace orva::net {

// `client.ahead` holds bytes the client sent after its upgrade request, `gatewayAhead` bytes
// the gateway sent after its 101; both are consumed. Returns when the tunnel is closed; both
// connections are closed then.
boost::asio::awaitable<void> runUpgradeTunnel(ClientConnection client, GatewayConnection& gateway,
                                              beast::flat_buffer& gatewayAhead);

}  // namespace orva::net
