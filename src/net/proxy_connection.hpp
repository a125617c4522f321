#pragma once
// One connection to the gateway, plain or TLS, for one proxied request at a time: made for it,
// or a plain connection kept from an earlier request (see kept_connections.hpp). It reads and
// writes like a socket, so Beast's HTTP operations and the upgrade tunnel take it as a stream.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <memory>
#include <optional>
#include <string>

#include "net/http_types.hpp"
#include "net/proxy_target.hpp"

namespace orva::net {

// An I/O error as the log shows it: "EOF", "unexpected EOF" for a message cut short, else the
// system's text starting in lower case ("connection refused").
std::string describeError(const error_code& ec);

class GatewayConnection {
 public:
  using executor_type = boost::asio::any_io_executor;

  explicit GatewayConnection(const executor_type& executor) : plain_(executor) {}

  // Resolves and connects to the target and, for https, completes the TLS handshake with the
  // host's name sent (SNI) and its certificate checked against the system's trust store and
  // the host name. Returns the failure as text for the log, or nothing.
  boost::asio::awaitable<std::optional<std::string>> connect(const GatewayTarget& target);

  // Uses `socket`, a plain connection kept open after an earlier request, instead of
  // connecting.
  void adopt(tcp::socket socket) {
    tls_.reset();
    plain_ = std::move(socket);
  }
  // Hands the plain connection over, to be kept; this one is closed afterwards.
  tcp::socket release() { return std::move(plain_); }

  executor_type get_executor() { return plain_.get_executor(); }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& b) {
          if (tls_) {
            tls_->async_read_some(b, std::move(handler));
          } else {
            plain_.async_read_some(b, std::move(handler));
          }
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          if (tls_) {
            tls_->async_write_some(b, std::move(handler));
          } else {
            plain_.async_write_some(b, std::move(handler));
          }
        },
        token, buffers);
  }

  // Closes the connection; operations in flight end with operation_aborted.
  void close();

 private:
  tcp::socket& lowest() { return tls_ ? tls_->next_layer() : plain_; }

  tcp::socket plain_;
  std::unique_ptr<boost::asio::ssl::stream<tcp::socket>> tls_;
};

}  // namespace orva::net
