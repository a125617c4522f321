#include "net/gateway_proxy.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/log.hpp"
#include "core/text.hpp"
#include "net/body_reader.hpp"
#include "net/gateway_address.hpp"
#include "net/kept_connections.hpp"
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
// What the gateway's side reads into at first: a reply head and a small body. A larger body
// gets room for a whole piece at each read.
constexpr std::size_t kHeadRoom = 4 * 1024;

// The piece buffer for a body of `length` bytes, if known: no larger than the body, so that a
// small reply costs no 64 KiB allocation.
std::size_t pieceSizeFor(std::optional<std::uint64_t> length) {
  if (!length) return kPieceSize;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(*length, 1, kPieceSize));
}

void appendFields(std::string& out, const http::fields& fields) {
  for (const auto& field : fields) {
    out += field.name_string();
    out += ": ";
    out += field.value();
    out += "\r\n";
  }
}

// One direction of a body relay: reads the body piece by piece through a bounded buffer and
// lays out each write (the head first, the piece in the body's coding, the end with trailers).
template <class Reader>
class BodyRelay {
 public:
  BodyRelay(Reader& reader, bool chunked, std::size_t pieceSize)
      : reader_(reader), chunked_(chunked), pieceSize_(pieceSize) {}

  bool done() const { return reader_.done(); }

  // The next piece; the first takes only what already arrived with the head, so that the
  // head goes on at once.
  asio::awaitable<error_code> read() {
    size_ = 0;
    if (reader_.done()) co_return error_code{};
    if (!piece_) piece_ = std::make_unique_for_overwrite<char[]>(pieceSize_);
    auto [ec, got] = co_await reader_.read(std::span<char>(piece_.get(), pieceSize_));
    size_ = got;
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
    if (chunked_ && reader_.done()) {
      end_ = "0\r\n";
      appendFields(end_, passableTrailers(reader_.trailers()));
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
  Reader& reader_;
  bool chunked_;
  std::size_t pieceSize_;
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

// The gateway sees a request without a body on a connection that stays open afterwards (no
// "Connection: close"), unless the request is an upgrade or goes over TLS; such a connection is
// kept for the next request (kept_connections.hpp) when its reply was read cleanly to its end.
// A request with a body says "Connection: close": the gateway may answer before reading the
// whole body, and what it left unread must never be taken for the next request.
class ProxySession {
 public:
  ProxySession(Exchange& exchange, GatewayTargetResult target, KeptFor keptFor)
      : exchange_(exchange),
        request_(exchange.streamBody(kPieceSize)),
        targetResult_(std::move(target)),
        keptFor_(std::move(keptFor)),
        gateway_(exchange.executor()),
        requestSent_(exchange.executor()) {
    isHead_ = request_.header().method() == http::verb::head;
    clientVersion_ = request_.header().version();
    requestSent_.expires_at(asio::steady_timer::time_point::max());
    gatewayBuffer_.reserve(kHeadRoom);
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
  bool closeAfter() const { return closeAfter_; }

 private:
  asio::awaitable<std::optional<std::string>> open(bool fresh);
  asio::awaitable<void> sendHead();
  void startSending();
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
  RequestBodyReader& request_;
  GatewayTargetResult targetResult_;
  GatewayTarget target_;
  KeptFor keptFor_;
  GatewayConnection gateway_;
  beast::flat_buffer gatewayBuffer_;
  // Signalled (cancelled) when the request has been sent on, or sending it stopped.
  asio::steady_timer requestSent_;

  bool isHead_ = false;
  unsigned clientVersion_ = 11;
  // The gateway connection may be kept after this request (see the class comment).
  bool persistent_ = false;
  // The connection was kept from an earlier request.
  bool reused_ = false;
  // A kept connection turned out closed before any reply came: the request goes again.
  bool staleKept_ = false;
  bool interimRelayed_ = false;
  bool requestSentWhole_ = false;
  // The reply was read to its end and leaves the connection open and in step.
  bool replyClean_ = false;
  bool sending_ = false;
  bool finishing_ = false;
  bool clientGone_ = false;
  bool closeAfter_ = false;
  Outcome outcome_ = Outcome::relayed;
  std::string failure_;
};

std::string ProxySession::requestHead() const {
  const auto& head = request_.header();
  RequestFraming framing;
  if (request_.chunked()) {
    framing.chunked = true;
  } else if (auto length = request_.contentLength()) {
    framing.contentLength = *length;
  }
  const http::fields fields = gatewayRequestFields(
      head, {head.method_string(), target_.hostHeader, exchange_.clientAddress(), framing, persistent_});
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
    persistent_ = !target_.secure && request_.done() && upgradeType(request_.header()).empty();
    // Only a request that may be sent twice takes a kept connection: the gateway may have
    // closed it just as the request went out, and then it goes again on a new one.
    const auto method = request_.header().method();
    const bool replayable =
        persistent_ && (method == http::verb::get || method == http::verb::head || method == http::verb::options);
    for (bool fresh = !replayable;; fresh = true) {
      if (auto failure = co_await open(fresh)) {
        gatewayFailed(std::move(*failure));
        break;
      }
      if (request_.done()) {
        co_await sendHead();
      } else {
        startSending();
      }
      co_await relayReply();
      if (!staleKept_) break;
      staleKept_ = false;
      co_await senderStopped();
      gateway_.close();
      gatewayBuffer_.clear();
    }
  }
  co_await settle();
}

asio::awaitable<std::optional<std::string>> ProxySession::open(bool fresh) {
  reused_ = false;
  if (!fresh) {
    if (auto kept = takeKeptConnection(exchange_.executor(), keptFor_)) {
      gateway_.adopt(std::move(*kept));
      reused_ = true;
      co_return std::nullopt;
    }
  }
  co_return co_await gateway_.connect(target_);
}

// A request without a body is one write of its head; nothing needs to run alongside the reply.
asio::awaitable<void> ProxySession::sendHead() {
  const std::string head = requestHead();
  auto [ec, sent] = co_await asio::async_write(gateway_, asio::buffer(head), noThrow);
  // A gateway that closed the connection is heard by the reply relay.
  requestSentWhole_ = !ec;
}

void ProxySession::startSending() {
  sending_ = true;
  requestSentWhole_ = false;
  requestSent_.expires_at(asio::steady_timer::time_point::max());
  asio::co_spawn(exchange_.executor(), sendRequest(), [this](std::exception_ptr thrown) {
    sending_ = false;
    requestSent_.cancel();
    if (thrown) stop();
  });
}

// The reply is over (or never came): the gateway connection is kept when the request and its
// reply went through whole and left nothing unread, else closed; a request body the client is
// still sending is no longer forwarded, and before an error reply a small rest of it is read
// and dropped.
asio::awaitable<void> ProxySession::settle() {
  finishing_ = true;
  const bool keep = persistent_ && outcome_ == Outcome::relayed && !clientGone_ && requestSentWhole_ &&
                    replyClean_ && gatewayBuffer_.size() == 0;
  if (!keep) gateway_.close();
  if (sending_) {
    exchange_.cancel();
    co_await requestSent_.async_wait(noThrow);
  }
  if (keep) keepConnection(gateway_.release(), std::move(keptFor_));
  if (outcome_ == Outcome::gatewayFailed || outcome_ == Outcome::invalidAddress) co_await discardRequestBody();
}

asio::awaitable<void> ProxySession::discardRequestBody() {
  // A client waiting for "100 Continue" has not sent its body and will not.
  if (equalsIgnoreCase(request_.header()[http::field::expect], "100-continue")) co_return;
  auto piece = std::make_unique_for_overwrite<char[]>(kPieceSize);
  std::uint64_t budget = kDiscardLimit;
  while (!request_.done() && budget > 0) {
    const auto offered = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, budget));
    auto [ec, got] = co_await request_.read(std::span<char>(piece.get(), offered));
    if (ec) co_return;
    budget -= got;
  }
}

// Sends the request head and streams the body as the client sends it. Runs alongside the
// reply relay, so a gateway that answers before reading the whole body is heard.
asio::awaitable<void> ProxySession::sendRequest() {
  const std::string head = requestHead();
  BodyRelay body{request_, request_.chunked(), pieceSizeFor(request_.contentLength())};
  for (;;) {
    if (auto ec = co_await body.read()) {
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
    if (body.done()) {
      requestSentWhole_ = true;
      co_return;
    }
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
      } else if (reused_ && !interimRelayed_ && gatewayBuffer_.size() == 0 &&
                 (ec == http::error::end_of_stream || ec == asio::error::eof ||
                  ec == asio::error::connection_reset)) {
        // Closed by the gateway before a byte of the reply came: it never took the request.
        staleKept_ = true;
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
  interimRelayed_ = true;
  if (auto ec = co_await exchange_.write(out)) {
    clientGone_ = true;
    abortClient();
  }
}

asio::awaitable<void> ProxySession::switchProtocols(http::response_parser<http::buffer_body>& parser) {
  const auto& head = parser.get();
  const std::string asked = upgradeType(request_.header());
  const std::string offered = upgradeType(head.base());
  if (asked.empty() || !equalsIgnoreCase(asked, offered)) {
    gatewayFailed("backend tried to switch protocol \"" + offered + "\" when \"" + asked + "\" was requested");
    co_return;
  }
  // An upgrade request may carry a body; it goes first, before the tunnel starts.
  if (sending_) co_await requestSent_.async_wait(noThrow);
  if (!request_.done()) {
    gatewayFailed("switching protocols before the request body was sent");
    co_return;
  }
  std::string out = "HTTP/1.1 101 " + std::string(head.reason()) + "\r\n";
  appendFields(out, head.base());
  out += "\r\n";
  if (auto ec = co_await exchange_.write(out)) {
    abortClient();
    co_return;
  }
  outcome_ = Outcome::upgraded;
  co_await runUpgradeTunnel(exchange_.handOver(), gateway_, gatewayBuffer_);
}

asio::awaitable<void> ProxySession::relayBody(http::response_parser<http::buffer_body>& parser) {
  auto& reply = parser.get();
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
  closeAfter_ = !exchange_.keepAlive() || !request_.done() || closeDelimited;
  if (closeAfter_) {
    fields.set(http::field::connection, "close");
  } else if (clientVersion_ < 11) {
    fields.set(http::field::connection, "keep-alive");
  }

  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reply.reason()) + "\r\n";
  appendFields(head, fields);
  head += "\r\n";

  // Beast reads as much as the buffer has room for: for a body larger than what came with the
  // head, room for a whole piece at each read.
  if (!bodyless && (!declaredLength || *declaredLength > gatewayBuffer_.size())) gatewayBuffer_.reserve(kPieceSize);
  BodyReader<false, GatewayConnection> reader{parser, gateway_, gatewayBuffer_};
  BodyRelay body{reader, chunked, bodyless ? 1 : pieceSizeFor(reader.contentLength())};
  for (;;) {
    if (auto ec = co_await body.read()) {
      if (!clientGone_) log::line("httputil: ReverseProxy read error during body copy: " + describeError(ec));
      abortClient();
      co_return;
    }
    const auto& out = body.nextWrite(head);
    if (!out.empty()) {
      if (auto ec = co_await exchange_.write(out)) {
        // The page went away: no reply to finish, nothing to log.
        clientGone_ = true;
        abortClient();
        co_return;
      }
    }
    if (body.done()) {
      // Framed by its length or chunks, not by the end of the connection, and no close asked.
      replyClean_ = reply.version() == 11 && reply.keep_alive() && !parser.need_eof();
      co_return;
    }
  }
}

void ProxySession::gatewayFailed(std::string message) {
  outcome_ = Outcome::gatewayFailed;
  failure_ = std::move(message);
  gateway_.close();
}

void ProxySession::abortClient() {
  outcome_ = Outcome::aborted;
  exchange_.abort();
  gateway_.close();
}

void ProxySession::stop() {
  finishing_ = true;
  abortClient();
}

}  // namespace

namespace {

// The gateway address parsed, kept by each loop's thread until the address text changes:
// parsing it anew for every request cost a few percent of the proxy's time.
GatewayTargetResult targetFor(const std::string& address) {
  thread_local std::string parsedAddress;
  thread_local std::optional<GatewayTargetResult> parsed;
  if (!parsed || parsedAddress != address) {
    parsed = parseGatewayTarget(address);
    parsedAddress = address;
  }
  return *parsed;
}

asio::awaitable<void> proxyToGateway(Exchange& exchange, const std::shared_ptr<const GatewayAddress>& gateway) {
  if (!hasSoundBodyFraming(exchange.header())) {
    // Forwarding it would let the gateway read a different request than this server did.
    exchange.closeConnection();
    Response refusal{http::status::bad_request, 11};
    refusal.body() = "400 Bad Request: unsupported transfer encoding";
    co_await exchange.send(std::move(refusal));
    co_return;
  }

  Outcome outcome;
  std::string failure;
  bool closeAfter = false;
  std::exception_ptr thrown;
  {
    const auto address = gateway->read();
    ProxySession session{exchange, targetFor(address.url), KeptFor{gateway, address.generation}};
    try {
      co_await session.run();
    } catch (...) {
      thrown = std::current_exception();
      session.stop();
    }
    if (thrown) co_await session.senderStopped();
    outcome = session.outcome();
    failure = session.failure();
    closeAfter = session.closeAfter();
  }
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
  return [gateway = std::move(gateway)](Exchange& exchange) { return proxyToGateway(exchange, gateway); };
}

}  // namespace orva::net
