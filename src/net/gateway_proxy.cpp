#include "net/gateway_proxy.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>

#include <array>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "core/log.hpp"
#include "core/text.hpp"
#include "net/gateway_address.hpp"
#include "net/proxy_connection.hpp"
#include "net/proxy_headers.hpp"
#include "net/proxy_target.hpp"
#include "net/replies.hpp"
#include "net/upgrade_tunnel.hpp"

namespace orva::net {
namespace {

namespace asio = boost::asio;
constexpr auto noThrow = asio::as_tuple(asio::use_awaitable);

// Bodies pass through a buffer of this size in each direction; nothing holds a whole body.
constexpr std::size_t kPieceSize = 64 * 1024;
constexpr std::size_t kHeaderLimit = 1 << 20;

void appendFields(std::string& out, const http::fields& fields) {
  for (const auto& field : fields) {
    out += field.name_string();
    out += ": ";
    out += field.value();
    out += "\r\n";
  }
}

std::size_t countFields(const http::fields& fields) {
  return static_cast<std::size_t>(std::distance(fields.begin(), fields.end()));
}

// One direction of a body relay: reads the body piece by piece through a bounded buffer and
// lays out each write (the head first, the piece in the body's coding, the end with trailers).
template <bool isRequest>
class BodyRelay {
 public:
  BodyRelay(http::parser<isRequest, http::buffer_body>& parser, bool chunked, std::size_t headerFields)
      : parser_(parser), chunked_(chunked), headerFields_(headerFields) {}

  bool done() const { return parser_.is_done(); }

  // The next piece. The first call takes only what already arrived with the head, so that
  // the head goes on at once; later calls read from `stream`.
  template <class Stream>
  asio::awaitable<error_code> read(Stream& stream, beast::flat_buffer& buffer) {
    size_ = 0;
    if (parser_.is_done()) co_return error_code{};
    if (!piece_) piece_ = std::make_unique_for_overwrite<char[]>(kPieceSize);
    auto& body = parser_.get().body();
    body.data = piece_.get();
    body.size = kPieceSize;
    error_code ec;
    if (first_) {
      // Everything buffered at once: "need more" here only means the buffer ran dry.
      parser_.eager(true);
      buffer.consume(parser_.put(buffer.data(), ec));
    } else {
      // One element (chunk head or body) per read: an eager parser would go on to the next
      // chunk head and, finding it incomplete, wait for more input with this piece in hand.
      parser_.eager(false);
      std::tie(ec, std::ignore) = co_await http::async_read_some(stream, buffer, parser_, noThrow);
    }
    if (ec == http::error::need_buffer || ec == http::error::need_more) ec = {};
    size_ = kPieceSize - body.size;
    co_return ec;
  }

  // The buffers of the next write: `head` on the first, then the piece just read, then the
  // end of a chunked body once it is complete. Valid until the next read.
  const std::vector<asio::const_buffer>& nextWrite(std::string_view head) {
    out_.clear();
    if (first_ && !head.empty()) out_.push_back(asio::buffer(head.data(), head.size()));
    first_ = false;
    if (size_ > 0) {
      if (chunked_) out_.push_back(asio::buffer(chunkHead(size_)));
      out_.push_back(asio::buffer(piece_.get(), size_));
      if (chunked_) out_.push_back(asio::buffer(kCrlf.data(), kCrlf.size()));
    }
    if (chunked_ && parser_.is_done()) {
      // A chunked body's trailers are the fields its parser added after the head.
      http::fields trailers;
      auto it = parser_.get().begin();
      std::advance(it, static_cast<std::ptrdiff_t>(headerFields_));
      for (; it != parser_.get().end(); ++it) trailers.insert(it->name(), it->name_string(), it->value());
      end_ = "0\r\n";
      appendFields(end_, passableTrailers(trailers));
      end_ += "\r\n";
      out_.push_back(asio::buffer(end_));
    }
    return out_;
  }

 private:
  std::string_view chunkHead(std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    char digits[16];
    std::size_t n = 0;
    do {
      digits[n++] = kHex[size & 0xF];
      size >>= 4;
    } while (size != 0);
    std::size_t at = 0;
    while (n > 0) chunkHead_[at++] = digits[--n];
    chunkHead_[at++] = '\r';
    chunkHead_[at++] = '\n';
    return {chunkHead_.data(), at};
  }

  static constexpr std::string_view kCrlf = "\r\n";
  http::parser<isRequest, http::buffer_body>& parser_;
  bool chunked_;
  std::size_t headerFields_;
  std::unique_ptr<char[]> piece_;
  std::size_t size_ = 0;
  bool first_ = true;
  std::array<char, 20> chunkHead_{};
  std::string end_;
  std::vector<asio::const_buffer> out_;
};

// A request body the client sends although no gateway will take it is read and dropped up to
// this much, so that the error reply reaches the client and the connection stays usable.
constexpr std::uint64_t kDiscardLimit = 256 * 1024;


// What became of one proxied request.
enum class Outcome {
  relayed,        // the reply went to the client in full
  invalidAddress, // the gateway address does not parse: answer 502 "Invalid Gateway URL"
  gatewayFailed,  // nothing was sent to the client yet: answer 502
  aborted,        // the client connection was cut (or went away)
  upgraded,       // the connection became a tunnel and is closed now
};

class ProxySession {
 public:
  ProxySession(Exchange& exchange, tcp::socket& client, GatewayTargetResult target, std::string clientAddress)
      : exchange_(exchange),
        client_(client),
        clientBuffer_(exchange.buffer()),
        request_(std::move(exchange.parser())),
        targetResult_(std::move(target)),
        clientAddress_(std::move(clientAddress)),
        gateway_(client.get_executor()),
        requestSent_(client.get_executor()) {
    request_.body_limit(boost::none);
    requestHeaderFields_ = countFields(request_.get());
    isHead_ = request_.get().method() == http::verb::head;
    clientVersion_ = request_.get().version();
    requestSent_.expires_at(asio::steady_timer::time_point::max());
    // Beast reads as much as the buffer has room for: room for a whole piece at each read.
    gatewayBuffer_.reserve(kPieceSize);
    clientBuffer_.reserve(kPieceSize);
  }

  asio::awaitable<void> run();
  // Stops every operation in flight; used when an unexpected error ends the relay.
  void stop();
  // Returns once the request relay that runs alongside has ended.
  asio::awaitable<void> senderStopped() {
    if (sending_) co_await requestSent_.async_wait(noThrow);
  }

  Outcome outcome() const { return outcome_; }
  const std::string& failure() const { return failure_; }
  bool requestBodyRead() const { return request_.is_done(); }
  bool closeAfter() const { return closeAfter_; }

 private:
  asio::awaitable<void> sendRequest();
  asio::awaitable<void> settle();
  asio::awaitable<void> discardRequestBody();
  asio::awaitable<void> relayReply();
  asio::awaitable<void> relayInterim(const http::response_parser<http::buffer_body>& parser);
  asio::awaitable<void> switchProtocols(http::response_parser<http::buffer_body>& parser);
  asio::awaitable<void> relayBody(http::response_parser<http::buffer_body>& parser);
  std::string requestHead() const;
  void gatewayFailed(std::string message);
  void abortClient();

  Exchange& exchange_;
  tcp::socket& client_;
  beast::flat_buffer& clientBuffer_;
  http::request_parser<http::buffer_body> request_;
  GatewayTargetResult targetResult_;
  GatewayTarget target_;
  std::string clientAddress_;
  GatewayConnection gateway_;
  beast::flat_buffer gatewayBuffer_;
  // Signalled (cancelled) when the request has been sent on, or sending it stopped.
  asio::steady_timer requestSent_;

  std::size_t requestHeaderFields_ = 0;
  bool isHead_ = false;
  unsigned clientVersion_ = 11;
  bool sending_ = false;
  bool finishing_ = false;
  bool clientGone_ = false;
  bool closeAfter_ = false;
  Outcome outcome_ = Outcome::relayed;
  std::string failure_;
};

std::string ProxySession::requestHead() const {
  const auto& head = request_.get();
  RequestFraming framing;
  if (head.chunked()) {
    framing.chunked = true;
  } else if (auto length = request_.content_length()) {
    framing.contentLength = *length;
  }
  const http::fields fields = gatewayRequestFields(
      head.base(), {head.method_string(), target_.hostHeader, clientAddress_, framing});
  std::string out;
  out.reserve(512);
  out += head.method_string();
  out += ' ';
  out += outgoingTarget(target_, head.target());
  out += " HTTP/1.1\r\n";
  appendFields(out, fields);
  out += "\r\n";
  return out;
}

asio::awaitable<void> ProxySession::run() {
  if (std::holds_alternative<UnparsableGateway>(targetResult_)) {
    outcome_ = Outcome::invalidAddress;
  } else if (auto* unusable = std::get_if<UnusableGateway>(&targetResult_)) {
    gatewayFailed(unusable->message);
  } else {
    target_ = std::get<GatewayTarget>(std::move(targetResult_));
    if (auto failure = co_await gateway_.connect(target_)) {
      gatewayFailed(std::move(*failure));
    } else {
      sending_ = true;
      asio::co_spawn(client_.get_executor(), sendRequest(), [this](std::exception_ptr thrown) {
        sending_ = false;
        requestSent_.cancel();
        if (thrown) stop();
      });
      co_await relayReply();
    }
  }
  co_await settle();
}

// The reply is over (or never came): the gateway connection is not reused, a request body the
// client is still sending is no longer forwarded, and before an error reply a small rest of it
// is read and dropped.
asio::awaitable<void> ProxySession::settle() {
  finishing_ = true;
  gateway_.close();
  if (sending_) {
    error_code ec;
    client_.cancel(ec);
    co_await requestSent_.async_wait(noThrow);
  }
  if (outcome_ == Outcome::gatewayFailed || outcome_ == Outcome::invalidAddress) co_await discardRequestBody();
}

asio::awaitable<void> ProxySession::discardRequestBody() {
  // A client waiting for "100 Continue" has not sent its body and will not.
  if (equalsIgnoreCase(request_.get()[http::field::expect], "100-continue")) co_return;
  auto piece = std::make_unique_for_overwrite<char[]>(kPieceSize);
  std::uint64_t budget = kDiscardLimit;
  while (!request_.is_done() && budget > 0) {
    auto& body = request_.get().body();
    body.data = piece.get();
    body.size = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, budget));
    const std::size_t offered = body.size;
    auto [ec, n] = co_await http::async_read_some(client_, clientBuffer_, request_, noThrow);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return;
    budget -= offered - body.size;
  }
}

// Sends the request head and streams the body as the client sends it. Runs alongside the
// reply relay, so a gateway that answers before reading the whole body is heard.
asio::awaitable<void> ProxySession::sendRequest() {
  const std::string head = requestHead();
  BodyRelay<true> body{request_, request_.get().chunked(), requestHeaderFields_};
  for (;;) {
    if (auto ec = co_await body.read(client_, clientBuffer_)) {
      // The page went away or sent a broken body: nothing more can be relayed.
      if (!finishing_) {
        clientGone_ = true;
        abortClient();
      }
      co_return;
    }
    const auto& out = body.nextWrite(head);
    if (!out.empty()) {
      auto [ec, sent] = co_await asio::async_write(gateway_, out, noThrow);
      // A gateway that stopped reading may still answer; the reply relay decides.
      if (ec) co_return;
    }
    if (body.done()) co_return;
  }
}

asio::awaitable<void> ProxySession::relayReply() {
  for (;;) {
    http::response_parser<http::buffer_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    if (isHead_) parser.skip(true);
    auto [ec, n] = co_await http::async_read_header(gateway_, gatewayBuffer_, parser, noThrow);
    if (ec) {
      if (clientGone_) {
        outcome_ = Outcome::aborted;
      } else {
        gatewayFailed(describeError(ec));
      }
      co_return;
    }
    const unsigned status = parser.get().result_int();
    if (status == 101) {
      co_await switchProtocols(parser);
      co_return;
    }
    if (status >= 100 && status < 200) {
      co_await relayInterim(parser);
      if (clientGone_) co_return;
      continue;
    }
    co_await relayBody(parser);
    co_return;
  }
}

// 100 Continue, 102, 103: passed on to an HTTP/1.1 client as they come.
asio::awaitable<void> ProxySession::relayInterim(const http::response_parser<http::buffer_body>& parser) {
  if (clientVersion_ < 11) co_return;
  const auto& head = parser.get();
  std::string out = "HTTP/1.1 " + std::to_string(head.result_int()) + " " + std::string(head.reason()) + "\r\n";
  appendFields(out, head.base());
  out += "\r\n";
  auto [ec, sent] = co_await asio::async_write(client_, asio::buffer(out), noThrow);
  if (ec) {
    clientGone_ = true;
    abortClient();
  }
}

asio::awaitable<void> ProxySession::switchProtocols(http::response_parser<http::buffer_body>& parser) {
  const auto& head = parser.get();
  const std::string asked = upgradeType(request_.get().base());
  const std::string offered = upgradeType(head.base());
  if (asked.empty() || !equalsIgnoreCase(asked, offered)) {
    gatewayFailed("backend tried to switch protocol \"" + offered + "\" when \"" + asked + "\" was requested");
    co_return;
  }
  // An upgrade request may carry a body; it goes first, before the tunnel starts.
  if (sending_) co_await requestSent_.async_wait(noThrow);
  if (!request_.is_done()) {
    gatewayFailed("switching protocols before the request body was sent");
    co_return;
  }
  std::string out = "HTTP/1.1 101 " + std::string(head.reason()) + "\r\n";
  appendFields(out, head.base());
  out += "\r\n";
  auto [ec, sent] = co_await asio::async_write(client_, asio::buffer(out), noThrow);
  if (ec) {
    abortClient();
    co_return;
  }
  outcome_ = Outcome::upgraded;
  co_await runUpgradeTunnel(client_, clientBuffer_, gateway_, gatewayBuffer_);
}

asio::awaitable<void> ProxySession::relayBody(http::response_parser<http::buffer_body>& parser) {
  auto& reply = parser.get();
  const std::size_t headerFields = countFields(reply);
  const unsigned status = reply.result_int();
  const bool bodyless = isHead_ || status == 204 || status == 304;
  const auto declaredLength = parser.content_length();
  // A body of unknown length goes on chunked to an HTTP/1.1 client, or until the connection
  // closes to an HTTP/1.0 one.
  const bool chunked = !bodyless && !declaredLength && clientVersion_ >= 11;
  const bool closeDelimited = !bodyless && !declaredLength && clientVersion_ < 11;

  http::fields fields = clientReplyFields(reply.base(), chunked);
  if (bodyless) {
    if (auto length = reply.find(http::field::content_length); length != reply.end())
      fields.set(http::field::content_length, length->value());
  } else if (declaredLength) {
    fields.set(http::field::content_length, std::to_string(*declaredLength));
  } else if (chunked) {
    fields.set(http::field::transfer_encoding, "chunked");
  }
  // The connection stays open only when the request was read to its end and the reply has a
  // known end.
  closeAfter_ = !exchange_.keepAlive() || !request_.is_done() || closeDelimited;
  if (closeAfter_) {
    fields.set(http::field::connection, "close");
  } else if (clientVersion_ < 11) {
    fields.set(http::field::connection, "keep-alive");
  }

  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reply.reason()) + "\r\n";
  appendFields(head, fields);
  head += "\r\n";

  BodyRelay<false> body{parser, chunked, headerFields};
  for (;;) {
    if (auto ec = co_await body.read(gateway_, gatewayBuffer_)) {
      if (!clientGone_) log::line("httputil: ReverseProxy read error during body copy: " + describeError(ec));
      abortClient();
      co_return;
    }
    const auto& out = body.nextWrite(head);
    if (!out.empty()) {
      auto [ec, sent] = co_await asio::async_write(client_, out, noThrow);
      if (ec) {
        // The page went away: no reply to finish, nothing to log.
        clientGone_ = true;
        abortClient();
        co_return;
      }
    }
    if (body.done()) co_return;
  }
}

void ProxySession::gatewayFailed(std::string message) {
  outcome_ = Outcome::gatewayFailed;
  failure_ = std::move(message);
  gateway_.close();
}

void ProxySession::abortClient() {
  outcome_ = Outcome::aborted;
  error_code ec;
  client_.shutdown(tcp::socket::shutdown_both, ec);
  client_.close(ec);
  gateway_.close();
}

void ProxySession::stop() {
  finishing_ = true;
  abortClient();
}

}  // namespace

namespace {

asio::awaitable<void> proxyToGateway(Exchange& exchange, const GatewayAddress& gateway) {
  if (!hasSoundBodyFraming(exchange.header().base())) {
    // Forwarding it would let the gateway read a different request than this server did.
    exchange.closeConnection();
    Response refusal{http::status::bad_request, 11};
    refusal.body() = "400 Bad Request: unsupported transfer encoding";
    co_await exchange.send(std::move(refusal));
    co_return;
  }

  error_code ec;
  const std::string clientAddress = exchange.socket().remote_endpoint(ec).address().to_string();

  Outcome outcome;
  std::string failure;
  bool bodyRead = false;
  bool closeAfter = false;
  std::exception_ptr thrown;
  {
    ProxySession session{exchange, exchange.socket(), parseGatewayTarget(gateway.get()), clientAddress};
    try {
      co_await session.run();
    } catch (...) {
      thrown = std::current_exception();
      session.stop();
    }
    if (thrown) co_await session.senderStopped();
    outcome = session.outcome();
    failure = session.failure();
    bodyRead = session.requestBodyRead();
    closeAfter = session.closeAfter();
  }
  if (bodyRead) exchange.markBodyConsumed();
  if (thrown) {
    exchange.closeConnection();
    std::rethrow_exception(thrown);
  }

  switch (outcome) {
    case Outcome::relayed:
      if (closeAfter) exchange.closeConnection();
      break;
    case Outcome::invalidAddress: {
      Response reply{http::status::bad_gateway, 11};
      reply.set(http::field::content_type, "text/plain; charset=utf-8");
      reply.set("X-Content-Type-Options", "nosniff");
      reply.body() = "Invalid Gateway URL\n";
      co_await exchange.send(std::move(reply));
      break;
    }
    case Outcome::gatewayFailed:
      log::line("http: proxy error: " + failure);
      co_await exchange.send(emptyReply(http::status::bad_gateway));
      break;
    case Outcome::aborted:
    case Outcome::upgraded:
      exchange.closeConnection();
      break;
  }
}

}  // namespace

Handler gatewayProxy(std::shared_ptr<const GatewayAddress> gateway) {
  return [gateway = std::move(gateway)](Exchange& exchange) { return proxyToGateway(exchange, *gateway); };
}

}  // namespace orva::net
