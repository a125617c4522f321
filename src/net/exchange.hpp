#pragma once
// One request on a connection of the local server, as its handler sees it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/result.hpp"
#include "net/body_reader.hpp"
#include "net/http_types.hpp"

namespace orva::net {

// A local endpoint's request body may take 8 MiB: a 512 KiB file chunk is about 700 KB as
// base64 inside JSON. The proxy routes stream bodies of any size instead.
inline constexpr std::uint64_t kLocalBodyLimit = 8u << 20;

// A client connection handed over whole (to an upgrade tunnel): its socket and the bytes
// already read from it past the request.
struct ClientConnection {
  tcp::socket socket;
  beast::flat_buffer ahead;
};

// The request body as a client sends it, piece by piece.
using RequestBodyReader = BodyReader<true, tcp::socket>;

class Exchange {
 public:
  // `blocking` runs the work that may block (files, child processes, outgoing requests), so
  // that it never holds up the event loop.
  // `clientAddress` is the peer's address, read once for the connection.
  Exchange(tcp::socket& socket, beast::flat_buffer& buffer, HeaderParser& parser, std::string decodedPath,
           const std::string& clientAddress, boost::asio::any_io_executor blocking);

  // The request line and headers. Valid until readRequest.
  const http::request_header<>& header() const {
    return streaming_ ? streaming_->get().base() : parser_.get().base();
  }
  // The percent-decoded path the route was chosen by.
  const std::string& path() const { return path_; }
  // The client's IP address as text.
  const std::string& clientAddress() const { return clientAddress_; }
  // The executor of the connection's loop.
  boost::asio::any_io_executor executor() { return socket_.get_executor(); }

  // Reads the rest of the body and returns the whole request. Call at most once; answers
  // "100 Continue" first when the client waits for it. A body longer than `bodyLimit` is
  // answered 413 here (at once when its length is declared, else when it grows past the
  // limit), the connection is to close, and the result is an error.
  boost::asio::awaitable<Result<Request>> readRequest(std::uint64_t bodyLimit = kLocalBodyLimit);

  // Writes a reply. The connection stays open when the request allows it and the body was
  // consumed; a reply to HEAD carries the headers only.
  boost::asio::awaitable<error_code> send(Response response);

  // Runs `work` on the pool for blocking work and resumes with its result on this
  // connection's executor; an exception it throws is rethrown here.
  template <class Work>
  boost::asio::awaitable<std::invoke_result_t<Work&>> runBlocking(Work work) {
    co_return co_await boost::asio::co_spawn(blocking_, callOnce(std::move(work)), boost::asio::use_awaitable);
  }

  // For handlers that stream (the gateway proxy).
  // The request body as it arrives, with no size limit; instead of readRequest. Reads from
  // the connection take up to `readSize` bytes. No "100 Continue" is sent: that is the
  // streaming handler's to pass on.
  RequestBodyReader& streamBody(std::size_t readSize);
  // Writes bytes the handler laid out itself (a reply head, body pieces in their coding).
  boost::asio::awaitable<error_code> write(std::string_view bytes);
  boost::asio::awaitable<error_code> write(const std::vector<boost::asio::const_buffer>& buffers);
  // Ends the operations in flight on the connection; it stays open.
  void cancel();
  // Closes the connection at once; operations in flight end with operation_aborted.
  void abort();
  // Hands the connection over, with the bytes read ahead; the server reads no more from it.
  ClientConnection handOver();

  // Whether the server may read another request from this connection afterwards.
  bool keepAlive() const { return keepAlive_; }
  void closeConnection() { keepAlive_ = false; }
  // Whether the request body has been read to its end.
  bool bodyConsumed() const { return streaming_ ? streaming_->is_done() : bodyConsumed_; }

 private:
  // Answers 413 to a body over the limit; the connection closes after it.
  boost::asio::awaitable<Result<Request>> refuseBody();

  // A plain coroutine function rather than a lambda, so that `work` lives in its frame.
  template <class Work>
  static boost::asio::awaitable<std::invoke_result_t<Work&>> callOnce(Work work) {
    co_return work();
  }

  tcp::socket& socket_;
  beast::flat_buffer& buffer_;
  HeaderParser& parser_;
  std::optional<RequestBodyReader::Parser> streaming_;
  std::optional<RequestBodyReader> bodyReader_;
  std::string path_;
  const std::string& clientAddress_;
  boost::asio::any_io_executor blocking_;
  bool keepAlive_;
  bool bodyConsumed_;
  bool isHead_;
};

// A route's handler: a coroutine on the connection's executor that answers the exchange.
using Handler = std::function<boost::asio::awaitable<void>(Exchange&)>;
// A local endpoint: a function of the whole request, run on the pool for blocking work.
using LocalHandler = std::function<Response(const Request&)>;

// Adapts a local endpoint: reads the body (up to `bodyLimit`), calls it on the blocking pool,
// sends the reply.
Handler serveLocal(LocalHandler handler, std::uint64_t bodyLimit = kLocalBodyLimit);

// Adapts a local endpoint that never blocks (no files, child processes or outgoing requests,
// only memory and a lock held for a moment): as serveLocal, but called on the connection's
// loop, without the hop to the pool and back.
Handler serveOnLoop(LocalHandler handler, std::uint64_t bodyLimit = kLocalBodyLimit);

// Reads the body and answers `response`, as a local endpoint would; for the route table's own
// replies (405).
boost::asio::awaitable<void> answerAfterBody(Exchange& exchange, Response response);

}  // namespace orva::net
