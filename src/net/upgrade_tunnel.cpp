/*
 * Carries raw bytes both ways after a protocol upgrade, with one copying coroutine for each
 * direction. The two share `TunnelEnds`: the first to finish closes both sockets, which ends the
 * other's pending read or write, and the tunnel returns once both have stopped.
 */
#include "net/upgrade_tunnel.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <memory>

namespace orva::net {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
constexpr auto noThrow = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kPieceSize = 64 * 1024;

struct TunnelEnds {
  tcp::socket& client;
  GatewayConnection& gateway;
  bool closed = false;

  void close() {
    // Both directions call this when they finish; the second call does nothing.
    if (closed) return;
    closed = true;
    error_code ec;
    client.shutdown(tcp::socket::shutdown_both, ec);
    client.close(ec);
    gateway.close();
  }
};

// Sends what was read ahead, then copies until `from` ends or `to` fails.
template <class From, class To>
asio::awaitable<void> copyOneWay(From& from, To& to, beast::flat_buffer& ahead, TunnelEnds& ends) {
  // Bytes already buffered must go first, or the stream would arrive out of order.
  if (ahead.size() > 0) {
    auto [ec, n] = co_await asio::async_write(to, ahead.data(), noThrow);
    ahead.consume(n);
    if (ec) {
      ends.close();
      co_return;
    }
  }
  auto piece = std::make_unique_for_overwrite<char[]>(kPieceSize);
  for (;;) {
    auto [readError, got] = co_await from.async_read_some(asio::buffer(piece.get(), kPieceSize), noThrow);
    // An orderly end of stream also arrives as an error here, so one side finishing ends both
    // directions.
    if (readError) break;
    auto [writeError, sent] = co_await asio::async_write(to, asio::buffer(piece.get(), got), noThrow);
    if (writeError) break;
  }
  ends.close();
}

}  // namespace

asio::awaitable<void> runUpgradeTunnel(ClientConnection client, GatewayConnection& gateway,
                                       beast::flat_buffer& gatewayAhead) {
  // `ends` lives in this frame, which stays until both copies are done, so their references to it
  // hold.
  TunnelEnds ends{client.socket, gateway};
  co_await (copyOneWay(client.socket, gateway, client.ahead, ends) &&
            copyOneWay(gateway, client.socket, gatewayAhead, ends));
}

}  // namespace orva::net
