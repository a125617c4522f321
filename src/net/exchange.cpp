#include "net/exchange.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "core/text.hpp"

namespace orva::net {
namespace {

// Bodies up to this size are allocated whole from their Content-Length; larger ones grow as
// they arrive, so a false length cannot make us allocate what never comes.
constexpr std::uint64_t kDirectBodyLimit = 64u << 20;

}  // namespace

Exchange::Exchange(tcp::socket& socket, beast::flat_buffer& buffer, HeaderParser& parser, std::string decodedPath)
    : socket_(socket), buffer_(buffer), parser_(parser), path_(std::move(decodedPath)),
      keepAlive_(parser.get().keep_alive()), bodyConsumed_(parser.is_done()),
      isHead_(parser.get().method() == http::verb::head) {}

Result<Request> Exchange::readRequest() {
  const auto& head = parser_.get();
  if (!parser_.is_done() && equalsIgnoreCase(head[http::field::expect], "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(kContinue.data(), kContinue.size()), ec);
    if (ec) return Error{ec.message()};
  }
  // A body of known length (file chunks from the page, often hundreds of kilobytes) is read
  // straight into the request's string: a few large reads, and no copy through the parser,
  // whose buffer would otherwise hand it over a few kilobytes at a time.
  if (const auto length = parser_.content_length();
      !parser_.is_done() && !parser_.chunked() && length && *length <= kDirectBodyLimit) {
    Request request{std::move(parser_.release().base())};
    std::string& body = request.body();
    body.resize(static_cast<std::size_t>(*length));
    const std::size_t buffered = boost::asio::buffer_copy(boost::asio::buffer(body), buffer_.data());
    buffer_.consume(buffered);
    error_code ec;
    boost::asio::read(socket_, boost::asio::buffer(body.data() + buffered, body.size() - buffered), ec);
    if (ec) {
      keepAlive_ = false;
      return Error{ec.message()};
    }
    bodyConsumed_ = true;
    return request;
  }
  http::request_parser<http::string_body> bodyParser{std::move(parser_)};
  bodyParser.body_limit(boost::none);
  if (!bodyParser.is_done()) {
    error_code ec;
    http::read(socket_, buffer_, bodyParser, ec);
    if (ec) {
      keepAlive_ = false;
      return Error{ec.message()};
    }
  }
  bodyConsumed_ = true;
  return bodyParser.release();
}

error_code Exchange::send(Response response) {
  response.version(11);
  if (!bodyConsumed()) keepAlive_ = false;
  response.keep_alive(keepAlive_);
  // Replies without a type of their own are labelled as text, as a browser would sniff them.
  if (!response.body().empty() && response.find(http::field::content_type) == response.end()) {
    response.set(http::field::content_type, "text/plain; charset=utf-8");
  }
  response.prepare_payload();
  error_code ec;
  if (isHead_) {
    http::response_serializer<http::string_body> serializer{response};
    http::write_header(socket_, serializer, ec);
  } else {
    http::write(socket_, response, ec);
  }
  if (ec) keepAlive_ = false;
  return ec;
}

Handler serveLocal(LocalHandler handler) {
  return [handler = std::move(handler)](Exchange& exchange) {
    auto request = exchange.readRequest();
    if (!request) {
      exchange.closeConnection();
      return;
    }
    exchange.send(handler(*request));
  };
}

}  // namespace orva::net
