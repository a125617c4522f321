#include "net/local_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>

#include "core/log.hpp"
#include "core/request_guard.hpp"
#include "core/route_match.hpp"
#include "net/replies.hpp"

namespace orva::net {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
constexpr auto noThrow = asio::as_tuple(asio::use_awaitable);

// A request head (request line and fields) may take 64 KiB and 256 fields: a browser sends a
// few kilobytes and a few dozen; more is refused with 431 before any route sees it.
constexpr std::uint32_t kHeadLimit = 64 * 1024;
constexpr std::size_t kHeadFieldLimit = 256;
// Once a request's first byte has arrived, its whole head must follow within this time, so
// that peers trickling bytes cannot hold connections forever. An idle connection between
// requests has no deadline.
constexpr auto kHeadDeadline = std::chrono::seconds(30);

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

asio::awaitable<void> sendPlain(tcp::socket& socket, http::status status, std::string_view text) {
  Response response{status, 11};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::connection, "close");
  addProtectiveHeaders(response);
  response.body() = text;
  response.prepare_payload();
  co_await http::async_write(socket, response, noThrow);
}

std::size_t countFields(const http::fields& fields) {
  return static_cast<std::size_t>(std::distance(fields.begin(), fields.end()));
}

// Waiting for the next request reads into the room the connection's buffer already has, and
// at least this much: a connection that has sent nothing yet costs no more.
constexpr std::size_t kFirstRead = 1024;

// Waits, without a deadline, for the first bytes of the next request, then reads its head
// within kHeadDeadline. The wait is a read rather than async_wait: the reactor re-arms a
// socket for every wait, a system call per request, and not for a read.
asio::awaitable<error_code> readHead(tcp::socket& socket, beast::flat_buffer& buffer, HeaderParser& parser) {
  if (buffer.size() == 0) {
    auto [ec, n] = co_await socket.async_read_some(buffer.prepare(std::max(buffer.capacity(), kFirstRead)), noThrow);
    if (ec) co_return ec;
    buffer.commit(n);
  }
  asio::steady_timer deadline{socket.get_executor(), kHeadDeadline};
  auto done = co_await (http::async_read_header(socket, buffer, parser, noThrow) || deadline.async_wait(noThrow));
  if (done.index() == 1) co_return asio::error::timed_out;
  co_return std::get<0>(std::get<0>(done));
}

// Ends a connection without losing the last reply: after our side is shut, what the peer still
// sends (the rest of a refused body or head) is read and dropped for a while, since closing
// with unread bytes would reset the connection and could destroy the reply in flight.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 1 << 20;

asio::awaitable<void> dropIncoming(tcp::socket& socket) {
  std::array<char, 16 * 1024> sink;
  for (std::size_t dropped = 0; dropped < kLingerBytes;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), noThrow);
    if (ec) break;
    dropped += n;
  }
}

asio::awaitable<void> closeGracefully(tcp::socket& socket) {
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (!ec) {
    asio::steady_timer deadline{socket.get_executor(), kLingerTime};
    co_await (dropIncoming(socket) || deadline.async_wait(noThrow));
  }
  socket.close(ec);
}

// Serves requests from one connection until it closes.
asio::awaitable<void> serveConnection(tcp::socket socket, std::shared_ptr<const Router> router,
                                      unsigned short localPort, asio::any_io_executor blocking) {
  beast::flat_buffer buffer;
  error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  const std::string clientAddress = socket.remote_endpoint(ec).address().to_string();
  for (;;) {
    HeaderParser parser;
    parser.header_limit(kHeadLimit);
    parser.body_limit(boost::none);
    ec = co_await readHead(socket, buffer, parser);
    if (ec == http::error::header_limit) {
      co_await sendPlain(socket, http::status::request_header_fields_too_large,
                         "431 Request Header Fields Too Large");
      break;
    }
    if (ec) {
      if (ec != http::error::end_of_stream && ec != asio::error::eof && ec != asio::error::connection_reset &&
          ec != asio::error::operation_aborted && ec != asio::error::bad_descriptor &&
          ec != asio::error::timed_out) {
        co_await sendPlain(socket, http::status::bad_request, "400 Bad Request");
      }
      break;
    }
    const auto& head = parser.get();
    if (countFields(head) > kHeadFieldLimit) {
      co_await sendPlain(socket, http::status::request_header_fields_too_large,
                         "431 Request Header Fields Too Large");
      break;
    }

    RequestFacts facts;
    facts.localPort = localPort;
    facts.method = head.method_string();
    facts.host = head[http::field::host];
    if (auto it = head.find("Sec-Fetch-Site"); it != head.end()) facts.secFetchSite = it->value();
    facts.origin = headerValue(head, http::field::origin);
    facts.isUpgrade = asksForUpgrade(head);
    if (checkRequest(facts) != GuardVerdict::allow) {
      co_await sendPlain(socket, http::status::forbidden, "Forbidden\n");
      break;
    }

    auto decodedPath = decodeRequestPath(pathOfTarget(head.target()));
    if (!decodedPath) {
      co_await sendPlain(socket, http::status::bad_request, "400 Bad Request: invalid path escape");
      break;
    }

    Exchange exchange{socket, buffer, parser, std::move(*decodedPath), clientAddress, blocking};
    try {
      co_await router->dispatch(exchange);
    } catch (const std::exception& e) {
      log::line(std::string(log::kTag) + "Handler error: " + e.what());
      break;
    }
    if (!exchange.keepAlive() || !exchange.bodyConsumed()) break;
  }
  co_await closeGracefully(socket);
}

// Completes a connection's coroutine: an exception that escaped it is logged, not lost.
void logUnexpected(std::exception_ptr thrown) {
  if (!thrown) return;
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    log::line(std::string(log::kTag) + "Connection error: " + e.what());
  } catch (...) {
    log::line(std::string(log::kTag) + "Connection error");
  }
}

bool passesWithTime(const error_code& ec) {
  // Running out of descriptors passes; back off and keep serving.
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::connection_aborted || ec == boost::system::errc::too_many_files_open_in_system;
}

// Work that blocks (file I/O, child processes, outgoing requests) runs on at most this many
// threads; more waits its turn.
constexpr std::size_t kBlockingThreads = 8;

}  // namespace

unsigned loopCount() { return std::max(1u, std::thread::hardware_concurrency()); }

LocalServer::LocalServer(std::vector<std::unique_ptr<asio::io_context>> loops, tcp::acceptor acceptor)
    : loops_(std::move(loops)), acceptor_(std::move(acceptor)), port_(acceptor_.local_endpoint().port()),
      blocking_(kBlockingThreads) {}

LocalServer::~LocalServer() {
  close();
  for (auto& loop : loops_) loop->stop();
  for (auto& thread : loopThreads_) thread.join();
  blocking_.stop();
  blocking_.join();
}

Result<std::unique_ptr<LocalServer>> LocalServer::bindLoopback(unsigned short port) {
  std::vector<std::unique_ptr<asio::io_context>> loops;
  for (unsigned i = 0; i < loopCount(); ++i) {
    loops.push_back(std::make_unique<asio::io_context>(1));
    // The loop's reactor (and its descriptors) is set up now, at start-up, not with the
    // first connection dealt to it; a timer's service brings it up.
    asio::steady_timer{*loops.back()};
  }
  tcp::acceptor acceptor{*loops.front()};
  const tcp::endpoint endpoint{asio::ip::make_address_v4("127.0.0.1"), port};
  error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error{"listen tcp 127.0.0.1:" + std::to_string(port) + ": " + ec.message()};
  return std::unique_ptr<LocalServer>(new LocalServer(std::move(loops), std::move(acceptor)));
}

void LocalServer::start(std::shared_ptr<const Router> router) {
  router_ = std::move(router);
  asio::co_spawn(acceptor_.get_executor(), acceptLoop(), logUnexpected);
  for (auto& loop : loops_) {
    loopThreads_.emplace_back([loop = loop.get()] {
      // A loop without connections yet waits for the ones the acceptor will hand it.
      auto keepRunning = asio::make_work_guard(*loop);
      loop->run();
    });
  }
}

void LocalServer::close() {
  if (closing_.exchange(true)) return;
  // The listener belongs to the first loop; closing it there ends the accept loop.
  asio::dispatch(acceptor_.get_executor(), [this] {
    error_code ec;
    acceptor_.close(ec);
  });
}

asio::awaitable<void> LocalServer::acceptLoop() {
  auto delay = std::chrono::milliseconds(5);
  asio::steady_timer backOff{acceptor_.get_executor()};
  for (;;) {
    // Connections are dealt to the loops in turn; each stays on its loop for its lifetime.
    asio::io_context& loop = *loops_[nextLoop_++ % loops_.size()];
    auto [ec, socket] = co_await acceptor_.async_accept(loop.get_executor(), noThrow);
    if (closing_) co_return;
    if (ec) {
      if (passesWithTime(ec)) {
        backOff.expires_after(delay);
        co_await backOff.async_wait(noThrow);
        delay = std::min(delay * 2, std::chrono::milliseconds(1000));
        continue;
      }
      log::line(std::string(log::kTag) + "Server error: " + ec.message());
      co_return;
    }
    delay = std::chrono::milliseconds(5);
    const auto executor = socket.get_executor();
    asio::co_spawn(executor, serveConnection(std::move(socket), router_, port_, blocking_.get_executor()),
                   logUnexpected);
  }
}

}  // namespace orva::net
