#include "stub_gateway.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <stdexcept>

namespace orva::test {

using tcp = boost::asio::ip::tcp;

StubGateway::StubGateway(Responder responder) : responder_(std::move(responder)) { start(true); }
StubGateway::StubGateway(Silent) { start(false); }

StubGateway StubGateway::withStatus(http::status status) {
  return StubGateway([status](const auto&) {
    http::response<http::string_body> response{status, 11};
    response.prepare_payload();
    return response;
  });
}

StubGateway StubGateway::silent() { return StubGateway(Silent{}); }

void StubGateway::start(bool answer) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0)
    throw std::runtime_error("stub gateway cannot listen");
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this, answer] {
    for (;;) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        close(fd);
        return;
      }
      connections_.push_back(fd);
      if (answer) workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

StubGateway::~StubGateway() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);
  }
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  for (auto& worker : workers_) worker.join();
  for (int fd : connections_) close(fd);
}

std::vector<ReceivedRequest> StubGateway::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

void StubGateway::serve(int fd) {
  boost::asio::io_context io;
  tcp::socket socket{io, tcp::v4(), dup(fd)};
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    http::read(socket, buffer, parser, ec);
    if (ec) return;
    const auto& request = parser.get();
    ReceivedRequest record{std::string(request.method_string()), std::string(request.target()),
                           std::string(request[http::field::host]), request.body(), {}};
    for (const auto& field : request) record.headers.emplace_back(field.name_string(), field.value());
    {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(record));
    }
    auto response = responder_(request);
    response.keep_alive(request.keep_alive());
    http::write(socket, response, ec);
    if (ec || !request.keep_alive()) return;
  }
}

}  // namespace orva::test
