#include "net/exchange.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "core/text.hpp"
#include "net/replies.hpp"

namespace orva::net {
namespace {

namespace asio = boost::asio;
constexpr auto noThrow = asio::as_tuple(asio::use_awaitable);

}  // namespace

Exchange::Exchange(tcp::socket& socket, beast::flat_buffer& buffer, HeaderParser& parser, std::string decodedPath,
                   const std::string& clientAddress, asio::any_io_executor blocking)
    : socket_(socket), buffer_(buffer), parser_(parser), path_(std::move(decodedPath)), clientAddress_(clientAddress),
      blocking_(std::move(blocking)),
      keepAlive_(parser.get().keep_alive()), bodyConsumed_(parser.is_done()),
      isHead_(parser.get().method() == http::verb::head) {}

asio::awaitable<Result<Request>> Exchange::readRequest(std::uint64_t bodyLimit) {
  const auto& head = parser_.get();
  if (const auto length = parser_.content_length(); length && *length > bodyLimit) co_return co_await refuseBody();
  if (!parser_.is_done() && equalsIgnoreCase(head[http::field::expect], "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()), noThrow);
    if (ec) co_return Error{ec.message()};
  }
  // A body of known length (file chunks from the page, often hundreds of kilobytes) is read
  // straight into the request's string: a few large reads, and no copy through the parser,
  // whose buffer would otherwise hand it over a few kilobytes at a time. The length is within
  // the limit, so a false one cannot make us allocate more than that.
  if (const auto length = parser_.content_length(); !parser_.is_done() && !parser_.chunked() && length) {
    Request request{std::move(parser_.release().base())};
    std::string& body = request.body();
    body.resize(static_cast<std::size_t>(*length));
    const std::size_t buffered = asio::buffer_copy(asio::buffer(body), buffer_.data());
    buffer_.consume(buffered);
    auto [ec, n] = co_await asio::async_read(socket_, asio::buffer(body.data() + buffered, body.size() - buffered),
                                             noThrow);
    if (ec) {
      keepAlive_ = false;
      co_return Error{ec.message()};
    }
    bodyConsumed_ = true;
    co_return request;
  }
  http::request_parser<http::string_body> bodyParser{std::move(parser_)};
  bodyParser.body_limit(bodyLimit);
  if (!bodyParser.is_done()) {
    auto [ec, n] = co_await http::async_read(socket_, buffer_, bodyParser, noThrow);
    if (ec == http::error::body_limit) co_return co_await refuseBody();
    if (ec) {
      keepAlive_ = false;
      co_return Error{ec.message()};
    }
  }
  bodyConsumed_ = true;
  co_return bodyParser.release();
}

asio::awaitable<Result<Request>> Exchange::refuseBody() {
  keepAlive_ = false;
  co_await send(errorReply(http::status::payload_too_large, "request body too large"));
  co_return Error{"request body too large"};
}

RequestBodyReader& Exchange::streamBody(std::size_t readSize) {
  streaming_.emplace(std::move(parser_));
  streaming_->body_limit(boost::none);
  // Beast reads as much as the buffer has room for.
  buffer_.reserve(readSize);
  bodyReader_.emplace(*streaming_, socket_, buffer_);
  return *bodyReader_;
}

asio::awaitable<error_code> Exchange::write(std::string_view bytes) {
  auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), noThrow);
  co_return ec;
}

asio::awaitable<error_code> Exchange::write(const std::vector<asio::const_buffer>& buffers) {
  auto [ec, n] = co_await asio::async_write(socket_, buffers, noThrow);
  co_return ec;
}

void Exchange::cancel() {
  error_code ec;
  socket_.cancel(ec);
}

void Exchange::abort() {
  keepAlive_ = false;
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_both, ec);
  socket_.close(ec);
}

ClientConnection Exchange::handOver() {
  keepAlive_ = false;
  return ClientConnection{std::move(socket_), std::move(buffer_)};
}

asio::awaitable<error_code> Exchange::send(Response response) {
  response.version(11);
  if (!bodyConsumed()) keepAlive_ = false;
  response.keep_alive(keepAlive_);
  // Replies without a type of their own are labelled as text, as a browser would sniff them.
  if (!response.body().empty() && response.find(http::field::content_type) == response.end()) {
    response.set(http::field::content_type, "text/plain; charset=utf-8");
  }
  // Every reply this server lays out itself; a relayed gateway reply is written as the gateway
  // sent it, through write().
  addProtectiveHeaders(response);
  response.prepare_payload();
  error_code ec;
  if (isHead_) {
    http::response_serializer<http::string_body> serializer{response};
    std::tie(ec, std::ignore) = co_await http::async_write_header(socket_, serializer, noThrow);
  } else {
    std::tie(ec, std::ignore) = co_await http::async_write(socket_, response, noThrow);
  }
  if (ec) keepAlive_ = false;
  co_return ec;
}

namespace {

enum class RunsOn { pool, loop };

Handler adaptLocal(LocalHandler handler, std::uint64_t bodyLimit, RunsOn runsOn) {
  return [handler = std::move(handler), bodyLimit, runsOn](Exchange& exchange) -> asio::awaitable<void> {
    auto request = co_await exchange.readRequest(bodyLimit);
    if (!request) {
      exchange.closeConnection();
      co_return;
    }
    const LocalHandler* endpoint = &handler;
    Request whole = std::move(*request);
    if (runsOn == RunsOn::loop) {
      co_await exchange.send((*endpoint)(whole));
      co_return;
    }
    Response response = co_await exchange.runBlocking([endpoint, &whole] { return (*endpoint)(whole); });
    co_await exchange.send(std::move(response));
  };
}

}  // namespace

Handler serveLocal(LocalHandler handler, std::uint64_t bodyLimit) {
  return adaptLocal(std::move(handler), bodyLimit, RunsOn::pool);
}

Handler serveOnLoop(LocalHandler handler, std::uint64_t bodyLimit) {
  return adaptLocal(std::move(handler), bodyLimit, RunsOn::loop);
}

asio::awaitable<void> answerAfterBody(Exchange& exchange, Response response) {
  auto request = co_await exchange.readRequest();
  if (!request) {
    exchange.closeConnection();
    co_return;
  }
  co_await exchange.send(std::move(response));
}

}  // namespace orva::net
