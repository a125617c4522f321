#include "net/proxy_target.hpp"

#include <boost/url/parse.hpp>

#include "core/text.hpp"

namespace orva::net {
namespace {

// Bytes that may stand unescaped in a path sent on: unreserved, sub-delims, ":", "@", "/",
// "%" (escapes are kept as they are) and the brackets some clients leave unescaped.
bool allowedInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/%[]").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string escapeDisallowed(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (allowedInPath(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

struct PathAndQuery {
  std::string_view path;
  std::string_view query;
  bool hasQuery = false;
};

PathAndQuery splitRequestTarget(std::string_view target) {
  if (!target.starts_with('/')) {
    // Absolute form: only its path and query travel on.
    if (auto url = boost::urls::parse_uri(target); url && url->has_authority()) {
      return {url->encoded_path(), url->encoded_query(), url->has_query()};
    }
  }
  PathAndQuery parts;
  const auto q = target.find('?');
  parts.path = target.substr(0, q);
  if (q != std::string_view::npos) {
    parts.query = target.substr(q + 1);
    parts.hasQuery = true;
  }
  return parts;
}

}  // namespace

GatewayTargetResult parseGatewayTarget(std::string_view gatewayURL) {
  if (gatewayURL.empty()) return UnusableGateway{"unsupported protocol scheme \"\""};
  auto parsed = boost::urls::parse_uri(gatewayURL);
  if (!parsed) return UnparsableGateway{};
  const auto& url = *parsed;
  // After an authority the path is empty or starts with "/". Boost.URL 1.81 lets a port that
  // is not a number ("host:90x0") end early and take the rest as a path; that is no URL.
  if (url.has_authority() && !url.encoded_path().empty() && !url.encoded_path().starts_with('/'))
    return UnparsableGateway{};

  GatewayTarget target;
  if (equalsIgnoreCase(url.scheme(), "https")) {
    target.secure = true;
  } else if (!equalsIgnoreCase(url.scheme(), "http")) {
    return UnusableGateway{"unsupported protocol scheme \"" + std::string(url.scheme()) + "\""};
  }
  if (!url.has_authority() || url.encoded_host().empty()) return UnusableGateway{"http: no Host in request URL"};

  target.host = url.host_address();
  target.port = url.port().empty() ? (target.secure ? "443" : "80") : std::string(url.port());
  target.hostHeader = url.encoded_host_and_port();
  target.path = url.encoded_path();
  target.query = url.encoded_query();
  return target;
}

std::string joinSlash(std::string_view base, std::string_view path) {
  const bool baseSlash = base.ends_with('/');
  const bool pathSlash = path.starts_with('/');
  std::string joined(base);
  if (baseSlash && pathSlash) {
    joined += path.substr(1);
  } else if (!baseSlash && !pathSlash) {
    joined += '/';
    joined += path;
  } else {
    joined += path;
  }
  return joined;
}

std::string joinQueries(std::string_view gatewayQuery, std::string_view requestQuery) {
  if (gatewayQuery.empty() || requestQuery.empty()) return std::string(gatewayQuery) + std::string(requestQuery);
  return std::string(gatewayQuery) + "&" + std::string(requestQuery);
}

std::string outgoingTarget(const GatewayTarget& target, std::string_view requestTarget) {
  const PathAndQuery request = splitRequestTarget(requestTarget);
  std::string out = escapeDisallowed(joinSlash(target.path, request.path));
  const std::string query = joinQueries(target.query, request.query);
  // A bare "?" on the request is kept, as the client wrote it.
  if (!query.empty() || request.hasQuery) {
    out += '?';
    out += query;
  }
  return out;
}

}  // namespace orva::net
