#pragma once
// One request on a connection of the local server, as its handler sees it.

#include <functional>
#include <string>

#include "core/result.hpp"
#include "net/http_types.hpp"

namespace orva::net {

class Exchange {
 public:
  Exchange(tcp::socket& socket, beast::flat_buffer& buffer, HeaderParser& parser, std::string decodedPath);

  // The request line and headers; the body is still on the wire. Valid until readRequest.
  const http::request<http::empty_body>& header() const { return parser_.get(); }
  // The percent-decoded path the route was chosen by.
  const std::string& path() const { return path_; }

  // Reads the rest of the body (no size limit) and returns the whole request. Call at most
  // once; answers "100 Continue" first when the client waits for it.
  Result<Request> readRequest();

  // Writes a reply. The connection stays open when the request allows it and the body was
  // consumed; a reply to HEAD carries the headers only.
  error_code send(Response response);

  // For handlers that stream (the gateway proxy): the raw connection and parser.
  tcp::socket& socket() { return socket_; }
  beast::flat_buffer& buffer() { return buffer_; }
  HeaderParser& parser() { return parser_; }

  // Whether the server may read another request from this connection afterwards.
  bool keepAlive() const { return keepAlive_; }
  void closeConnection() { keepAlive_ = false; }
  // A streaming handler that consumed the request body itself says so.
  void markBodyConsumed() { bodyConsumed_ = true; }
  bool bodyConsumed() const { return bodyConsumed_; }

 private:
  tcp::socket& socket_;
  beast::flat_buffer& buffer_;
  HeaderParser& parser_;
  std::string path_;
  bool keepAlive_;
  bool bodyConsumed_;
  bool isHead_;
};

using Handler = std::function<void(Exchange&)>;
using LocalHandler = std::function<Response(const Request&)>;

// Adapts a handler that is a function of the whole request: reads the body, calls it, sends
// the reply.
Handler serveLocal(LocalHandler handler);

}  // namespace orva::net
