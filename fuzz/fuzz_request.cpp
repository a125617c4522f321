// A request as the local server reads it: Beast's parser on the raw bytes (fed in pieces, as
// they arrive from a socket), the request guard on its head, and the route decision on its
// decoded path. The router itself needs a socket per exchange, so its decision is checked
// through the rules it consists of.

#include <boost/beast/http.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/request_guard.hpp"
#include "core/route_match.hpp"

namespace {

namespace http = boost::beast::http;

// The local server's route table (src/app/routes.cpp), which only the program assembles.
const std::vector<std::string> kPatterns = {
    "/",
    "/api/local/info",
    "/api/local/set-gateway",
    "/api/local/list",
    "/api/local/read",
    "/api/local/write",
    "/api/local/mkdir",
    "/api/local/rename",
    "/api/local/delete",
    "/api/local/save-download",
    "/api/local/download-url",
    "/api/local/clipboard-files",
    "/api/local/open-url",
    "/api/v1/",
    "/public/",
    "/scripts/",
};

void require(bool condition) {
  if (!condition) std::abort();
}

bool lowerEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The port a Host header names, so that the guard also sees requests for its own port.
unsigned short portOfHost(std::string_view host) {
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return 8080;
  unsigned value = 0;
  for (char c : host.substr(colon + 1)) {
    if (c < '0' || c > '9' || value > 65535) return 8080;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value > 0 && value <= 65535 ? static_cast<unsigned short>(value) : 8080;
}

// Feeds `bytes` to `parser` in pieces of `piece` bytes, keeping what it has not consumed,
// until `finished(parser)`. Returns false on a parse error or when the bytes run out first.
template <class Parser, class Finished>
bool feed(Parser& parser, std::string_view bytes, std::size_t piece, std::size_t& offset, std::string& pending,
          Finished finished) {
  boost::beast::error_code ec;
  while (!finished(parser)) {
    if (offset < bytes.size()) {
      const std::size_t n = std::min(piece, bytes.size() - offset);
      pending.append(bytes.data() + offset, n);
      offset += n;
    }
    const std::size_t used = parser.put(boost::asio::buffer(pending.data(), pending.size()), ec);
    pending.erase(0, used);
    if (ec == http::error::need_more) {
      if (offset >= bytes.size()) return false;  // the request ends early
      ec = {};
      continue;
    }
    if (ec) return false;
    if (!finished(parser) && used == 0 && offset >= bytes.size()) return false;
  }
  return true;
}

void checkGuard(const http::request_header<>& head) {
  orva::RequestFacts facts;
  facts.method = head.method_string();
  facts.host = head[http::field::host];
  facts.localPort = portOfHost(facts.host);
  if (auto it = head.find("Sec-Fetch-Site"); it != head.end()) facts.secFetchSite = it->value();
  if (auto it = head.find(http::field::origin); it != head.end()) facts.origin = it->value();
  if (head.find(http::field::upgrade) != head.end()) {
    for (auto token : http::token_list{head[http::field::connection]}) {
      facts.isUpgrade = facts.isUpgrade || boost::beast::iequals(token, "upgrade");
    }
  }

  const orva::GuardVerdict verdict = orva::checkRequest(facts);
  const std::string port = ":" + std::to_string(facts.localPort);
  const bool ownHost = facts.host.ends_with(port) &&
                       (lowerEquals(facts.host, "127.0.0.1" + port) || lowerEquals(facts.host, "localhost" + port) ||
                        lowerEquals(facts.host, "[::1]" + port));
  require((verdict == orva::GuardVerdict::foreignHost) == !ownHost);
  const bool safe = facts.method == "GET" || facts.method == "HEAD" || facts.method == "OPTIONS";
  if (ownHost && safe && !facts.isUpgrade) require(verdict == orva::GuardVerdict::allow);
  if (ownHost && !facts.secFetchSite && !facts.origin) require(verdict == orva::GuardVerdict::allow);
}

bool servesFromPattern(const std::string& pattern, std::string_view path) {
  return pattern.back() == '/' ? path.starts_with(pattern) : path == pattern;
}

void checkRoute(std::string_view target) {
  const auto decoded = orva::decodeRequestPath(target.substr(0, target.find('?')));
  if (!decoded) return;

  // A redirect leads to a served route within two steps (cleaning, then a subtree's slash),
  // and its Location decodes back to the path it names.
  std::string path = *decoded;
  for (int step = 0;; ++step) {
    const orva::RouteDecision decision = orva::decideRoute(kPatterns, path);
    if (decision.route) {
      require(*decision.route < kPatterns.size());
      require(servesFromPattern(kPatterns[*decision.route], path));
      require(orva::cleanRequestPath(path) == path);
      break;
    }
    require(step < 2);
    require(!decision.redirectPath.empty() && decision.redirectPath != path);
    const std::string location = orva::encodeRequestPath(decision.redirectPath);
    require(location.find_first_of("?# \r\n") == std::string::npos);
    require(orva::decodeRequestPath(location) == decision.redirectPath);
    path = decision.redirectPath;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the size of the pieces the bytes arrive in.
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  http::request_parser<http::empty_body> headParser;
  headParser.header_limit(1 << 20);
  headParser.body_limit(boost::none);
  headParser.eager(false);
  std::size_t offset = 0;
  std::string pending;
  // Header first, as the server reads it before deciding anything.
  if (!feed(headParser, bytes, piece, offset, pending, [](const auto& p) { return p.is_header_done(); })) return 0;

  checkGuard(headParser.get());
  checkRoute(headParser.get().target());

  // Then the body, as a local endpoint reads it: a declared length over the limit is refused
  // before any of the body is read (the parser checks the limit against the header only once).
  constexpr std::uint64_t kBodyLimit = 1 << 20;
  if (auto length = headParser.content_length(); length && *length > kBodyLimit) return 0;
  http::request_parser<http::string_body> bodyParser{std::move(headParser)};
  bodyParser.body_limit(kBodyLimit);
  bodyParser.eager(true);
  if (feed(bodyParser, bytes, piece, offset, pending, [](const auto& p) { return p.is_done(); })) {
    // The length as the parser understood the header: a list of equal values such as "4, 4"
    // is one length of 4.
    if (auto declared = bodyParser.content_length(); declared && !bodyParser.chunked())
      require(bodyParser.get().body().size() == *declared);
  }
  return 0;
}
