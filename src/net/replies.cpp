/*
 * Builds replies in memory for handlers to send: JSON, errors, empty statuses and a redirect. None
 * of the builders sets Content-Length, and the protective headers are a separate step applied to a
 * reply that already exists.
 */
#include "net/replies.hpp"

#include <boost/json/object.hpp>

#include "core/json_codec.hpp"

namespace orva::net {

Response jsonReply(const boost::json::value& body) {
  Response response{http::status::ok, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = json::encode(body);
  return response;
}

Response jsonReply(std::string encoded) {
  Response response{http::status::ok, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = std::move(encoded);
  return response;
}

Response errorReply(http::status status, std::string_view message) {
  Response response{status, 11};
  response.body() = json::encode(boost::json::object{{"error", message}});
  return response;
}

Response emptyReply(http::status status) { return Response{status, 11}; }

// `set` replaces an earlier value, so a handler's own choice for these four headers is
// overwritten.
void addProtectiveHeaders(Response& response) {
  response.set("Referrer-Policy", "no-referrer");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Cross-Origin-Opener-Policy", "same-origin");
  response.set("Permissions-Policy", kPermissionsPolicy);
}

namespace {

std::string escapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      // Quotes are escaped too, because the text lands inside a double-quoted attribute.
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

Response redirectReply(std::string_view location) {
  Response response{http::status::moved_permanently, 11};
  // The header carries the location as given, while the HTML body needs it escaped: "/a?x=1&y=2"
  // appears there as "/a?x=1&amp;y=2".
  response.set(http::field::location, location);
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.body() = "<a href=\"" + escapeHtml(location) + "\">Moved Permanently</a>.\n\n";
  return response;
}

}  // namespace orva::net
