#include "net/local_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/beast/http/read.hpp>

#include <chrono>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include "core/log.hpp"
#include "core/request_guard.hpp"
#include "core/route_match.hpp"
#include "net/replies.hpp"

namespace orva::net {
namespace {

std::optional<std::string_view> headerValue(const http::request<http::empty_body>& head, http::field field) {
  auto it = head.find(field);
  if (it == head.end()) return std::nullopt;
  return std::string_view(it->value());
}

bool asksForUpgrade(const http::request<http::empty_body>& head) {
  if (head.find(http::field::upgrade) == head.end()) return false;
  for (auto token : http::token_list{head[http::field::connection]}) {
    if (beast::iequals(token, "upgrade")) return true;
  }
  return false;
}

std::string_view pathOfTarget(std::string_view target) {
  return target.substr(0, target.find('?'));
}

void sendPlain(tcp::socket& socket, http::status status, std::string_view text) {
  Response response{status, 11};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::connection, "close");
  response.body() = text;
  response.prepare_payload();
  error_code ec;
  http::write(socket, response, ec);
}

}  // namespace

LocalServer::LocalServer(std::unique_ptr<boost::asio::io_context> io, tcp::acceptor acceptor)
    : io_(std::move(io)), acceptor_(std::move(acceptor)), port_(acceptor_.local_endpoint().port()) {}

LocalServer::~LocalServer() {
  close();
  if (acceptThread_.joinable()) acceptThread_.join();
}

Result<std::unique_ptr<LocalServer>> LocalServer::bindLoopback(unsigned short port) {
  auto io = std::make_unique<boost::asio::io_context>();
  tcp::acceptor acceptor{*io};
  const tcp::endpoint endpoint{boost::asio::ip::make_address_v4("127.0.0.1"), port};
  error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) return Error{"listen tcp 127.0.0.1:" + std::to_string(port) + ": " + ec.message()};
  return std::unique_ptr<LocalServer>(new LocalServer(std::move(io), std::move(acceptor)));
}

void LocalServer::start(std::shared_ptr<const Router> router) {
  router_ = std::move(router);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

void LocalServer::close() {
  if (closing_.exchange(true)) return;
  error_code ec;
  // Shutting the socket down wakes the blocked accept; closing it then releases the port.
#ifndef _WIN32
  ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
#endif
  if (acceptThread_.joinable()) acceptThread_.join();
  acceptor_.close(ec);
}

void LocalServer::acceptLoop() {
  auto delay = std::chrono::milliseconds(5);
  for (;;) {
    tcp::socket socket{*io_};
    error_code ec;
    acceptor_.accept(socket, ec);
    if (closing_) return;
    if (ec) {
      // Running out of descriptors passes; back off and keep serving.
      if (ec == boost::asio::error::no_descriptors || ec == boost::asio::error::no_buffer_space ||
          ec == boost::asio::error::connection_aborted || ec == boost::system::errc::too_many_files_open_in_system) {
        std::this_thread::sleep_for(delay);
        delay = std::min(delay * 2, std::chrono::milliseconds(1000));
        continue;
      }
      log::line(std::string(log::kTag) + "Server error: " + ec.message());
      return;
    }
    delay = std::chrono::milliseconds(5);
    std::thread([socket = std::move(socket), router = router_, port = port_]() mutable {
      serveConnection(std::move(socket), *router, port);
    }).detach();
  }
}

void serveConnection(tcp::socket socket, const Router& router, unsigned short localPort) {
  beast::flat_buffer buffer;
  error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  for (;;) {
    HeaderParser parser;
    parser.header_limit(1 << 20);
    parser.body_limit(boost::none);
    http::read_header(socket, buffer, parser, ec);
    if (ec) {
      if (ec != http::error::end_of_stream && ec != boost::asio::error::eof &&
          ec != boost::asio::error::connection_reset && ec != boost::asio::error::operation_aborted &&
          ec != boost::asio::error::bad_descriptor) {
        sendPlain(socket, http::status::bad_request, "400 Bad Request");
      }
      break;
    }
    const auto& head = parser.get();

    RequestFacts facts;
    facts.localPort = localPort;
    facts.method = head.method_string();
    facts.host = head[http::field::host];
    if (auto it = head.find("Sec-Fetch-Site"); it != head.end()) facts.secFetchSite = it->value();
    facts.origin = headerValue(head, http::field::origin);
    facts.isUpgrade = asksForUpgrade(head);
    if (checkRequest(facts) != GuardVerdict::allow) {
      sendPlain(socket, http::status::forbidden, "Forbidden\n");
      break;
    }

    auto decodedPath = decodeRequestPath(pathOfTarget(head.target()));
    if (!decodedPath) {
      sendPlain(socket, http::status::bad_request, "400 Bad Request: invalid path escape");
      break;
    }

    Exchange exchange{socket, buffer, parser, std::move(*decodedPath)};
    try {
      router.dispatch(exchange);
    } catch (const std::exception& e) {
      log::line(std::string(log::kTag) + "Handler error: " + e.what());
      break;
    }
    if (!exchange.keepAlive() || !exchange.bodyConsumed()) break;
  }
  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

}  // namespace orva::net
