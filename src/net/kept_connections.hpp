#pragma once
// Idle connections to the gateway, kept after a reply that left them clean, so that the next
// request to the same gateway need not connect anew (an upstream keep-alive pool). Every event
// loop keeps its own, as a service of its io_context: a connection is used only on the loop
// that made it, and nothing is shared between loops.
//
// A kept connection is closed, not handed out, once it has been idle for kKeptIdleTime, once
// the gateway address it was kept for is no longer the current one (a switch), and when the
// gateway has closed it or sent anything unasked, which taking it checks.

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/http_types.hpp"

namespace orva {
class GatewayAddress;
}

namespace orva::net {

// Below the five seconds of keep-alive that common servers (and Node's) give an idle
// connection, so that a kept connection is seldom one the gateway is just closing.
inline constexpr auto kKeptIdleTime = std::chrono::seconds(4);
// Idle connections kept per loop and gateway, as nginx's "keepalive 32" keeps per worker.
inline constexpr std::size_t kKeptPerLoop = 32;

// Where a kept connection leads: the GatewayAddress that holds the current address, and the
// generation of the address it was made for (as read for its request); a switch leaves it
// behind, even a switch back to the same address.
struct KeptFor {
  std::shared_ptr<const GatewayAddress> gateway;
  std::uint64_t generation = 0;
};

// A connection kept for `where` on the loop of `loop`, checked to be still open and silent,
// or nothing.
std::optional<tcp::socket> takeKeptConnection(const boost::asio::any_io_executor& loop, const KeptFor& where);

// Keeps `socket` (a connection of the calling loop on which a reply has just been read to its
// end) for the next request to `where`.
void keepConnection(tcp::socket socket, KeptFor where);

}  // namespace orva::net
