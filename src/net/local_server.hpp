#pragma once
// The loopback HTTP server on an event loop.
//
// Every connection is a coroutine on one of a few event loops (an io_context each, one per
// core, each run by one thread); no thread belongs to a connection. The coroutine reads a
// request head within the limits (64 KiB, 256 fields, 30 s once it has begun), checks it, and
// hands an `Exchange` to the route the `Router` chooses. The Exchange is the seam between the
// loop and the routes, and no route sees the socket: a local endpoint reads its whole body (up
// to a limit) and sends one reply; a streaming route (the gateway proxy) reads the body piece
// by piece, writes the reply it lays out itself, and may take the connection over for an
// upgrade tunnel. All of it is awaitable operations on the connection's loop; anything that
// may block (files, child processes, the clipboard, outgoing requests) goes through
// Exchange::runBlocking to a bounded pool, so that a slow endpoint never delays another
// connection; an endpoint that never blocks is answered on the loop itself (serveOnLoop). A
// local endpoint is a plain function of the request (see serveLocal): adding one is one file
// and one line in the route table (app/routes.cpp).

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/result.hpp"
#include "net/http_types.hpp"
#include "net/router.hpp"

namespace orva::net {

// One loop per core, each run by one thread: connections on different loops share no lock,
// and a connection's operations never run at the same time.
unsigned loopCount();

class LocalServer {
 public:
  // Binds and listens on 127.0.0.1:`port` (0 lets the system choose).
  static Result<std::unique_ptr<LocalServer>> bindLoopback(unsigned short port = 0);
  ~LocalServer();

  unsigned short port() const { return port_; }

  // Starts accepting, and a thread for each loop.
  void start(std::shared_ptr<const Router> router);

  // Closes the listener. Connections in flight are not waited for.
  void close();

 private:
  LocalServer(std::vector<std::unique_ptr<boost::asio::io_context>> loops, tcp::acceptor acceptor);
  boost::asio::awaitable<void> acceptLoop();

  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::size_t nextLoop_ = 0;
  tcp::acceptor acceptor_;
  unsigned short port_;
  std::shared_ptr<const Router> router_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> loopThreads_;
  std::atomic<bool> closing_{false};
};

}  // namespace orva::net
