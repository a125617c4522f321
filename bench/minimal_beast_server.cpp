// A minimal Boost.Beast asynchronous HTTP server, the reference that
// bench/local_endpoints_bench.sh measures the program's local endpoints against.
// It answers from memory with bytes handed over as files:
//   GET /api/local/info         -> the contents of INFO_FILE
//   GET /api/local/read?...     -> the contents of READ_FILE (whatever the query)
// anything else gets 404. Keep-alive; one coroutine per connection on one io_context run by
// one thread per core. It binds 127.0.0.1 port 0 and prints the port on stdout.
//   minimal_beast_server INFO_FILE READ_FILE
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

struct Replies {
  std::string info;
  std::string read;
};

std::string read_whole_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The body for a request target, or nullptr when there is none.
const std::string* body_for(std::string_view target, const Replies& replies) {
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/api/local/info") return &replies.info;
  if (path == "/api/local/read") return &replies.read;
  return nullptr;
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const Replies> replies) {
  socket.set_option(tcp::no_delay(true));
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::empty_body> request;
    auto [read_error, read_bytes] =
        co_await http::async_read(socket, buffer, request, asio::as_tuple(asio::use_awaitable));
    if (read_error) break;

    // The body is sent straight from the shared copy, without copying it per request.
    http::response<http::span_body<const char>> response;
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    if (request.method() == http::verb::get) {
      if (const std::string* body = body_for(request.target(), *replies)) {
        response.result(http::status::ok);
        response.set(http::field::content_type, "application/json");
        response.body() = {body->data(), body->size()};
      } else {
        response.result(http::status::not_found);
      }
    } else {
      response.result(http::status::method_not_allowed);
    }
    response.prepare_payload();
    auto [write_error, written] =
        co_await http::async_write(socket, response, asio::as_tuple(asio::use_awaitable));
    if (write_error || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> accept_connections(tcp::acceptor& acceptor, std::shared_ptr<const Replies> replies) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (error) continue;
    asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), replies), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " INFO_FILE READ_FILE\n";
    return 2;
  }
  auto replies = std::make_shared<const Replies>(Replies{read_whole_file(argv[1]), read_whole_file(argv[2])});

  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  asio::io_context io(static_cast<int>(threads));
  tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  std::cout << acceptor.local_endpoint().port() << std::endl;

  asio::co_spawn(io, accept_connections(acceptor, replies), asio::detached);
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& worker : workers) worker.join();
}
