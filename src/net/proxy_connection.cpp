/*
 * Opens the proxy's outgoing connection and turns its failures into log text. `connect` builds an
 * endpoint list, straight from an address literal or through DNS, connects to one of them and, for
 * a secure target, wraps the connected socket in a TLS session from one shared context. Once
 * wrapped, the socket belongs to `tls_`, and `close` acts on it there instead of on `plain_`.
 * Awaited operations return their errors as values, so each is checked on the spot.
 */
#include "net/proxy_connection.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>

#include "core/log.hpp"
#include "platform/trust_store.hpp"

namespace orva::net {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
constexpr auto noThrow = asio::as_tuple(asio::use_awaitable);

// The trust store is read once; every connection gets a session of its own from it.
ssl::context& clientContext() {
  static ssl::context context = [] {
    ssl::context c{ssl::context::tls_client};
    c.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    // Missing roots only cause a warning: peer verification stays on below, so a handshake then
    // fails instead of going through unverified.
    if (!platform::addSystemTrustedRoots(SSL_CTX_get_cert_store(c.native_handle()))) {
      log::line(std::string(log::kTag) + "Warning: no trusted certificate authorities found; TLS gateways will be refused");
    }
    c.set_verify_mode(ssl::verify_peer);
    return c;
  }();
  return context;
}

std::string hostAndPort(const GatewayTarget& target) {
  const bool v6 = target.host.find(':') != std::string::npos;
  // IPv6 hosts are stored without brackets, so "::1" and "443" become "[::1]:443".
  return (v6 ? "[" + target.host + "]" : target.host) + ":" + target.port;
}


}  // namespace

std::string describeError(const error_code& ec) {
  if (ec == http::error::partial_message) return "unexpected EOF";
  if (ec == http::error::end_of_stream || ec == asio::error::eof) return "EOF";
  std::string text = ec.message();
  // Only a capital followed by a small letter is lowered, so text opening with an acronym such as
  // "SSL" keeps its capitals.
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1])))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

asio::awaitable<std::optional<std::string>> GatewayConnection::connect(const GatewayTarget& target) {
  const std::string where = hostAndPort(target);
  std::vector<tcp::endpoint> endpoints;
  error_code ec;
  // Parsing the host as an address decides the path: on failure `ec` is set and the host is looked
  // up as a name.
  const auto literal = asio::ip::make_address(target.host, ec);
  const bool isLiteral = !ec;
  if (isLiteral) {
    unsigned long port = 0;
    try {
      port = std::stoul(target.port);
    } catch (const std::exception&) {
      // A port that cannot be read becomes 65536, which the check below rejects. That check has to
      // come before the cast, which would turn 65616 into 80.
      port = 65536;
    }
    if (port > 65535) co_return "dial tcp " + where + ": invalid port";
    endpoints.emplace_back(literal, static_cast<unsigned short>(port));
  } else {
    tcp::resolver resolver{plain_.get_executor()};
    auto [resolveError, results] = co_await resolver.async_resolve(target.host, target.port, noThrow);
    if (resolveError) co_return "dial tcp: lookup " + target.host + ": " + describeError(resolveError);
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  }

  auto [connectError, reached] = co_await asio::async_connect(plain_, endpoints, noThrow);
  if (connectError) co_return "dial tcp " + where + ": connect: " + describeError(connectError);
  plain_.set_option(tcp::no_delay(true), ec);
  if (!target.secure) co_return std::nullopt;

  tls_ = std::make_unique<ssl::stream<tcp::socket>>(std::move(plain_), clientContext());
  // The name goes out for virtual hosting only when it is a name, not an address literal.
  if (!isLiteral && !SSL_set_tlsext_host_name(tls_->native_handle(), target.host.c_str())) {
    co_return "tls: cannot set the server name";
  }
  // The certificate must name the host as written: a name, or an address.
  X509_VERIFY_PARAM* check = SSL_get0_param(tls_->native_handle());
  // Chain verification alone would accept a valid certificate issued for another host. The name
  // must be set before the handshake, which does the checking; both calls return 1 on success.
  const int named = isLiteral ? X509_VERIFY_PARAM_set1_ip_asc(check, target.host.c_str())
                              : X509_VERIFY_PARAM_set1_host(check, target.host.c_str(), target.host.size());
  if (named != 1) co_return "tls: cannot check the certificate against " + target.host;
  auto [handshakeError] = co_await tls_->async_handshake(ssl::stream_base::client, noThrow);
  if (handshakeError) {
    std::string text = "tls: " + handshakeError.message();
    // The verdict stays X509_V_OK when the handshake failed for a reason other than the
    // certificate; otherwise its text, such as an expired certificate, is added.
    const long verdict = SSL_get_verify_result(tls_->native_handle());
    if (verdict != X509_V_OK) text += ": " + std::string(X509_verify_cert_error_string(verdict));
    co_return text;
  }
  co_return std::nullopt;
}

void GatewayConnection::close() {
  error_code ec;
  lowest().close(ec);
}

}  // namespace orva::net
