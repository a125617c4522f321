// The gateway proxy's header rules on any header Beast's parser accepts: what goes to the
// gateway carries our Host, Connection and X-Forwarded-For, none of the hop-by-hop fields or
// the fields the client's Connection names, and every other client field unchanged; what
// comes back to the page and its trailers carry no framing or hop-by-hop fields.

#include <boost/beast/http.hpp>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/proxy_headers.hpp"

namespace {

namespace http = boost::beast::http;
using boost::beast::iequals;

void require(bool condition) {
  if (!condition) std::abort();
}

// Besides being stripped from requests, these names are checked against replies and trailers in
// checkTowardsPage.
constexpr std::array<std::string_view, 9> kHopByHop = {
    "Connection", "Proxy-Connection", "Keep-Alive", "Proxy-Authenticate", "Proxy-Authorization",
    "TE",         "Trailer",          "Transfer-Encoding", "Upgrade",
};

// Fields the proxy writes itself, whatever the client sent.
constexpr std::array<std::string_view, 8> kSetByProxy = {
    "Host", "Content-Length", "Connection", "Upgrade", "TE", "Transfer-Encoding", "Trailer", "X-Forwarded-For",
};

// N is deduced so that both name tables can be searched; case is ignored, as HTTP field names
// require.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  for (auto candidate : names) {
    if (iequals(candidate, name)) return true;
  }
  return false;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The field names the Connection fields list.
std::vector<std::string> connectionNames(const http::fields& fields) {
  // Names are copied into strings, so the list does not depend on the lifetime of the fields it
  // was read from.
  std::vector<std::string> names;
  auto [first, last] = fields.equal_range(http::field::connection);
  for (auto it = first; it != last; ++it) {
    std::string_view value = it->value();
    while (!value.empty()) {
      const auto comma = value.find(',');
      // "close, , X-A" yields "close" and "X-A": blanks are trimmed and empty elements dropped.
      // With no comma left, substr takes the whole remainder.
      if (auto name = trimBlanks(value.substr(0, comma)); !name.empty()) names.emplace_back(name);
      value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    }
  }
  return names;
}

bool namedByConnection(const std::vector<std::string>& names, std::string_view name) {
  for (const auto& named : names) {
    if (iequals(named, name)) return true;
  }
  return false;
}

// The views point into the fields argument, which must outlive them. Repeated fields keep their
// order, so comparing two results checks count, order and values together.
std::vector<std::string_view> valuesOf(const http::fields& fields, std::string_view name) {
  std::vector<std::string_view> values;
  auto [first, last] = fields.equal_range(name);
  for (auto it = first; it != last; ++it) values.push_back(it->value());
  return values;
}

void checkGatewayRequest(const http::fields& client, std::string_view method, orva::net::RequestFraming framing) {
  orva::net::GatewayRequestFacts facts;
  facts.method = method;
  facts.hostHeader = "127.0.0.1:9080";
  facts.clientAddress = "127.0.0.1";
  facts.framing = framing;
  const http::fields out = orva::net::gatewayRequestFields(client, facts);

  // Comparing the whole list shows that a Host sent by the client is replaced, not joined by a
  // second one.
  require(valuesOf(out, "Host") == std::vector<std::string_view>{"127.0.0.1:9080"});
  const auto forwarded = valuesOf(out, "X-Forwarded-For");
  // Just the ending is fixed, which leaves room for addresses in front of ours, but they must
  // share one field.
  require(forwarded.size() == 1 && forwarded[0].ends_with("127.0.0.1"));
  const auto connection = valuesOf(out, "Connection");
  require(connection.size() == 1 && (connection[0] == "close" || connection[0] == "Upgrade"));
  // Upgrade and Connection have to agree: one Upgrade field when Connection is "Upgrade", none
  // when it is "close".
  require(out.count("Upgrade") == (connection[0] == "Upgrade" ? 1u : 0u));
  for (auto name : {"Proxy-Connection", "Keep-Alive", "Proxy-Authenticate", "Proxy-Authorization"}) {
    require(out.count(name) == 0);
  }
  require(out.count("Content-Length") <= 1 && out.count("Transfer-Encoding") <= 1);
  // The length must come from the framing argument, whatever Content-Length the client's header
  // carries.
  if (framing.contentLength) require(out[http::field::content_length] == std::to_string(*framing.contentLength));
  if (out.count("Transfer-Encoding")) require(out[http::field::transfer_encoding] == "chunked" && framing.chunked);

  // Every end-to-end field the client sent goes on unchanged; the ones its Connection names stay.
  const auto named = connectionNames(client);
  for (const auto& field : client) {
    const std::string_view name = field.name_string();
    // This skip has to come before the hop-by-hop test: Connection is in both tables, and the
    // output does contain one, so the count of zero below would fail.
    if (listed(kSetByProxy, name)) continue;
    // With "Connection: close, X-A", a client field X-A must be absent from the output, just like
    // the fixed hop-by-hop names.
    if (listed(kHopByHop, name) || (namedByConnection(named, name))) {
      require(out.count(name) == 0);
    } else {
      require(valuesOf(out, name) == valuesOf(client, name));
    }
  }
}

// Runs both keepTrailer modes, since that flag decides whether a Trailer field may survive in the
// reply.
void checkTowardsPage(const http::fields& gateway) {
  const auto named = connectionNames(gateway);
  for (bool keepTrailer : {false, true}) {
    const http::fields reply = orva::net::clientReplyFields(gateway, keepTrailer);
    require(reply.count("Content-Length") == 0);
    for (auto name : kHopByHop) {
      // Trailer is permitted when keepTrailer is set, not demanded; the other hop-by-hop names
      // must be gone in both modes.
      if (!(keepTrailer && iequals(name, "Trailer"))) require(reply.count(name) == 0);
    }
    for (const auto& name : named) {
      // Host is exempt even when Connection names it, so its presence in a reply is left
      // unchecked.
      if (!iequals(name, "Host") && !(keepTrailer && iequals(name, "Trailer"))) require(reply.count(name) == 0);
    }
  }
  const http::fields trailers = orva::net::passableTrailers(gateway);
  // Trailers get no exemption: Trailer itself must be absent too, along with Host and
  // Content-Length.
  require(trailers.count("Content-Length") == 0 && trailers.count("Host") == 0);
  for (auto name : kHopByHop) require(trailers.count(name) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is the header block of a request; the request line is fixed.
  std::string head = "POST /api/v1/x HTTP/1.1\r\n";
  // Line breaks inside the input start further fields, and a blank line in it ends the header
  // early.
  head.append(reinterpret_cast<const char*>(data), size);
  head += "\r\n\r\n";
  http::request_parser<http::empty_body> parser;
  // Without eager parsing the parser stops after the header, so leftover input is not read as a
  // body.
  parser.eager(false);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(head), ec);
  if (ec || !parser.is_header_done()) return 0;
  // A reference into the parser, which therefore has to stay alive through all the checks below.
  const http::fields& fields = parser.get().base();

  (void)orva::net::hasSoundBodyFraming(fields);
  if (!orva::net::upgradeType(fields).empty()) {
    require(orva::net::headerHasToken(fields, http::field::connection, "upgrade"));
  }

  // Three framings are tried on the same fields: chunked, a fixed length and no stated length. In
  // the second, a 12-byte input must produce "Content-Length: 12".
  checkGatewayRequest(fields, "POST", {std::nullopt, true});
  checkGatewayRequest(fields, "GET", {std::uint64_t{size}, false});
  checkGatewayRequest(fields, "PUT", {});
  // The same parsed fields now stand in for a gateway's reply, as the reply rules take plain
  // fields and no status line.
  checkTowardsPage(fields);
  return 0;
}
