// The proxy's pure rules: where a request goes and which header fields travel on.
#include <gtest/gtest.h>

#include "net/proxy_headers.hpp"
#include "net/proxy_target.hpp"

namespace orva::net {
namespace {

// Checks with literal inputs how a gateway URL is split into what connecting needs, how a
// request's target is joined onto the gateway's own path and query, and which header fields cross
// the proxy in each direction. A URL goes through parseGatewayTarget, whose variant holds either a
// GatewayTarget, which outgoingTarget then takes, or one of two failure types. The header tests
// build their input with fieldsOf and flatten results with listOf, so the order and repetition of
// fields count as well as their values. The tests share no state and can run in any order.
TEST(GatewayTarget, ParsesWhatConnectingNeeds) {
  struct Case {
    const char* url;
    bool secure;
    const char* host;
    const char* port;
    const char* hostHeader;
    const char* path;
    const char* query;
  };
  // A URL without a port gets its scheme's default, 443 or 80, but hostHeader then shows no port.
  // For [::1]:9080 the brackets leave host yet stay in hostHeader, where they keep the address
  // apart from the port. In the user:pw row the credentials reach none of the checked parts, the
  // host keeps its capitals and %2F stays escaped.
  const Case cases[] = {
      {"http://127.0.0.1:9080", false, "127.0.0.1", "9080", "127.0.0.1:9080", "", ""},
      {"https://gw.example", true, "gw.example", "443", "gw.example", "", ""},
      {"http://gw.example", false, "gw.example", "80", "gw.example", "", ""},
      {"http://[::1]:9080/gw", false, "::1", "9080", "[::1]:9080", "/gw", ""},
      {"http://user:pw@GW.example:81/a%2Fb/?x=1&y", false, "GW.example", "81", "GW.example:81", "/a%2Fb/", "x=1&y"},
      {"HTTPS://h:8443", true, "h", "8443", "h:8443", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto parsed = parseGatewayTarget(c.url);
    // Must be an ASSERT: std::get below throws when the variant holds another alternative. A
    // failure ends the whole test, so later rows do not run.
    ASSERT_TRUE(std::holds_alternative<GatewayTarget>(parsed));
    const auto& t = std::get<GatewayTarget>(parsed);
    EXPECT_EQ(t.secure, c.secure);
    EXPECT_EQ(t.host, c.host);
    EXPECT_EQ(t.port, c.port);
    EXPECT_EQ(t.hostHeader, c.hostHeader);
    EXPECT_EQ(t.path, c.path);
    EXPECT_EQ(t.query, c.query);
  }
}

TEST(GatewayTarget, TellsUnparsableFromUnusable) {
  // Each URL breaks the syntax in one place: a space in the host, a port that is not all digits
  // (twice), a second colon outside brackets, a raw space in the path, a bracket never closed.
  for (const char* url : {"http://a b:9080", "http://127.0.0.1:90x0", "http://host:abc/x", "http://h:1:2",
                          "http://host:80/pa th", "http://[::1"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(std::holds_alternative<UnparsableGateway>(parseGatewayTarget(url)));
  }
  // These split well enough but give nothing to connect to, and the reason is compared word for
  // word. In the last row the scheme is accepted, but nothing stands between the second and third
  // slash, so the host is missing.
  const std::pair<const char*, const char*> unusable[] = {
      {"", "unsupported protocol scheme \"\""},
      {"ftp://host", "unsupported protocol scheme \"ftp\""},
      {"http:///only/a/path", "http: no Host in request URL"},
  };
  for (const auto& [url, message] : unusable) {
    SCOPED_TRACE(url);
    auto parsed = parseGatewayTarget(url);
    ASSERT_TRUE(std::holds_alternative<UnusableGateway>(parsed));
    EXPECT_EQ(std::get<UnusableGateway>(parsed).message, message);
  }
}

TEST(GatewayTarget, JoinsPathsWithExactlyOneSlashAndQueriesGatewayFirst) {
  struct Case {
    const char* gateway;
    const char* request;
    const char* sent;
  };
  // "/gw" and "/gw/" both give "/gw/api/v1/health": a slash is added when neither side has one and
  // merged when both do. Queries k=1 and q=2 become "k=1&q=2", and a bare "?" at the end survives.
  // In the last row the request is a full URL, of which only path and query are used.
  const Case cases[] = {
      {"http://h:1", "/api/v1/streamers?q=a", "/api/v1/streamers?q=a"},
      {"http://h:1/gw", "/api/v1/health", "/gw/api/v1/health"},
      {"http://h:1/gw/", "/api/v1/health", "/gw/api/v1/health"},
      {"http://h:1/gw?k=1", "/api/v1/health", "/gw/api/v1/health?k=1"},
      {"http://h:1/gw?k=1", "/api/v1/health?q=2", "/gw/api/v1/health?k=1&q=2"},
      {"http://h:1?k=1", "/x", "/x?k=1"},
      {"http://h:1", "/x?", "/x?"},
      {"http://h:1", "*", "/*"},
      // Escaped forms are joined as they are written, never decoded on the way.
      {"http://h:1/g%2Fw", "/api/v1/files/a%2Fb%20c", "/g%2Fw/api/v1/files/a%2Fb%20c"},
      {"http://h:1", "/api/v1/%7Euser/", "/api/v1/%7Euser/"},
      // Bytes that may not stand in a path are escaped; the query travels as written.
      {"http://h:1", "/a\"b<c>?x=\"1\"", "/a%22b%3Cc%3E?x=\"1\""},
      {"http://h:1/gw", "http://127.0.0.1:5/api/v1/x?y=1", "/gw/api/v1/x?y=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.gateway) + " + " + c.request);
    auto parsed = parseGatewayTarget(c.gateway);
    ASSERT_TRUE(std::holds_alternative<GatewayTarget>(parsed));
    EXPECT_EQ(outgoingTarget(std::get<GatewayTarget>(parsed), c.request), c.sent);
  }
  // With nothing on either side a path still comes out as "/", since a request line needs one,
  // while the query gets no stray "&".
  EXPECT_EQ(joinSlash("", ""), "/");
  EXPECT_EQ(joinQueries("", ""), "");
}

http::fields fieldsOf(std::initializer_list<std::pair<const char*, const char*>> list) {
  http::fields fields;
  // insert keeps earlier fields of the same name where set would replace them; the rows with two
  // X-Forwarded-For or Set-Cookie fields depend on it.
  for (const auto& [name, value] : list) fields.insert(name, value);
  return fields;
}

// Names are compared as spelled here, unlike lookups in http::fields, which ignore case: a
// client's "Te" has to come out as "TE".
std::vector<std::pair<std::string, std::string>> listOf(const http::fields& fields) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : fields) out.emplace_back(f.name_string(), f.value());
  return out;
}

TEST(ProxyHeaders, BodyFramingAcceptsOnlyPlainChunked) {
  // Only a single "chunked", in any letter case, or no Transfer-Encoding at all passes. Gzip and
  // chunked in two separate fields mean the same as "gzip, chunked" and are refused alike, so a
  // check must look at more than the first field.
  const std::pair<http::fields, bool> cases[] = {
      {fieldsOf({}), true},
      {fieldsOf({{"Content-Length", "3"}}), true},
      {fieldsOf({{"Transfer-Encoding", "chunked"}}), true},
      {fieldsOf({{"Transfer-Encoding", "Chunked"}}), true},
      {fieldsOf({{"Transfer-Encoding", "gzip, chunked"}}), false},
      {fieldsOf({{"Transfer-Encoding", "chunked, gzip"}}), false},
      {fieldsOf({{"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}), false},
      {fieldsOf({{"Transfer-Encoding", "identity"}}), false},
      {fieldsOf({{"Transfer-Encoding", ""}}), false},
  };
  for (const auto& [fields, sound] : cases) {
    // The lookup yields only the first field of that name, so the two-field row is traced as plain
    // "gzip".
    SCOPED_TRACE(std::string(fields[http::field::transfer_encoding]));
    EXPECT_EQ(hasSoundBodyFraming(fields), sound);
  }
}

TEST(ProxyHeaders, RequestFieldsForTheGateway) {
  // Connection names X-Private, which is therefore dropped, and Host, which is replaced by the
  // gateway's anyway. Upgrade goes because Connection does not list it, and Trailer because this
  // body has a length and is not chunked.
  const auto client = fieldsOf({
      {"Host", "127.0.0.1:5000"},
      {"Connection", "keep-alive, X-Private, Host"},
      {"X-Private", "dropped"},
      {"Keep-Alive", "timeout=5"},
      {"Proxy-Connection", "keep-alive"},
      {"Proxy-Authorization", "Basic eA=="},
      {"Te", "trailers, deflate;q=0.5"},
      {"Trailer", "X-Sum"},
      {"Upgrade", "websocket"},
      {"Authorization", "Bearer abc"},
      {"Cookie", "a=1"},
      {"Origin", "http://127.0.0.1:5000"},
      {"Content-Type", "application/json"},
      {"X-Forwarded-For", "10.0.0.1"},
      {"X-Forwarded-For", "10.0.0.2"},
  });
  const auto out = gatewayRequestFields(client, {"POST", "127.0.0.1:9080", "127.0.0.1", {.contentLength = 7}});
  // Host comes first, then the client's surviving fields in their own order, then those the proxy
  // writes. Of Te only "trailers" is kept, and the two X-Forwarded-For fields become one list with
  // the client's address added at its end.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "127.0.0.1:9080"},
      {"Authorization", "Bearer abc"},
      {"Cookie", "a=1"},
      {"Origin", "http://127.0.0.1:5000"},
      {"Content-Type", "application/json"},
      {"TE", "trailers"},
      {"Connection", "close"},
      {"Content-Length", "7"},
      {"X-Forwarded-For", "10.0.0.1, 10.0.0.2, 127.0.0.1"},
  };
  EXPECT_EQ(listOf(out), expected);
}

TEST(ProxyHeaders, RequestFramingAndUpgrade) {
  struct Case {
    const char* name;
    http::fields client;
    const char* method;
    RequestFraming framing;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  const Case cases[] = {
      {"plain GET: no length, no agent added",
       fieldsOf({{"Accept", "*/*"}}),
       "GET",
       {},
       {{"Host", "g:1"}, {"Accept", "*/*"}, {"Connection", "close"}, {"X-Forwarded-For", "127.0.0.1"}}},
      {"empty POST gets a zero length",
       fieldsOf({}),
       "POST",
       {},
       {{"Host", "g:1"}, {"Connection", "close"}, {"Content-Length", "0"}, {"X-Forwarded-For", "127.0.0.1"}}},
      {"chunked keeps its trailer declaration",
       fieldsOf({{"Transfer-Encoding", "chunked"}, {"Trailer", "X-Sum"}}),
       "PUT",
       {.chunked = true},
       {{"Host", "g:1"},
        {"Connection", "close"},
        {"Transfer-Encoding", "chunked"},
        {"Trailer", "X-Sum"},
        {"X-Forwarded-For", "127.0.0.1"}}},
      {"upgrade keeps Connection and Upgrade",
       fieldsOf({{"Connection", "keep-alive, Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Key", "k"}}),
       "GET",
       {},
       {{"Host", "g:1"},
        {"Sec-WebSocket-Key", "k"},
        {"Connection", "Upgrade"},
        {"Upgrade", "websocket"},
        {"X-Forwarded-For", "127.0.0.1"}}},
      {"X-Forwarded-For named in Connection starts afresh",
       fieldsOf({{"Connection", "X-Forwarded-For"}, {"X-Forwarded-For", "1.2.3.4"}}),
       "GET",
       {},
       {{"Host", "g:1"}, {"Connection", "close"}, {"X-Forwarded-For", "127.0.0.1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last false says that the gateway connection is not kept, hence the "Connection: close"
    // in each row but the upgrade.
    EXPECT_EQ(listOf(gatewayRequestFields(c.client, {c.method, "g:1", "127.0.0.1", c.framing, false})), c.expected);
  }
}

TEST(ProxyHeaders, RequestOnAConnectionKeptForMoreAsksNoClose) {
  // The client's own "Connection: close" is about its connection, not the gateway's.
  const auto client = fieldsOf({{"Connection", "close"}, {"Accept", "*/*"}});
  // No Connection field is expected at all, because an HTTP/1.1 connection stays open unless one
  // side says otherwise.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "g:1"}, {"Accept", "*/*"}, {"X-Forwarded-For", "127.0.0.1"}};
  EXPECT_EQ(listOf(gatewayRequestFields(client, {"GET", "g:1", "127.0.0.1", {}, true})), expected);
}

TEST(ProxyHeaders, ReplyFieldsForTheClient) {
  // Neither Content-Length nor Transfer-Encoding comes through, so the reply's framing has to be
  // set apart from these fields. The two cookies must stay separate fields, since Set-Cookie
  // values cannot be joined with commas.
  const auto gateway = fieldsOf({
      {"Content-Type", "application/json"},
      {"Connection", "close, X-Hop"},
      {"X-Hop", "1"},
      {"Keep-Alive", "timeout=5"},
      {"Transfer-Encoding", "chunked"},
      {"Content-Length", "10"},
      {"Trailer", "X-Sum"},
      {"Set-Cookie", "a=1"},
      {"Set-Cookie", "b=2"},
      {"Proxy-Authenticate", "Basic"},
      {"Upgrade", "h2c"},
  });
  // Trailer moves behind the cookies although the gateway sent it before them.
  const std::vector<std::pair<std::string, std::string>> withTrailers = {
      {"Content-Type", "application/json"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Trailer", "X-Sum"}};
  EXPECT_EQ(listOf(clientReplyFields(gateway, true)), withTrailers);
  // Without trailers the Trailer field goes too, leaving the content type and two cookies.
  EXPECT_EQ(listOf(clientReplyFields(gateway, false)).size(), 3u);

  // Fields that frame or route a message have no meaning after its body, so of these four only
  // X-Sum may pass.
  const auto trailers = fieldsOf({{"X-Sum", "9"}, {"Content-Length", "1"}, {"Transfer-Encoding", "x"}, {"Host", "h"}});
  const std::vector<std::pair<std::string, std::string>> passed = {{"X-Sum", "9"}};
  EXPECT_EQ(listOf(passableTrailers(trailers)), passed);
}

TEST(ProxyHeaders, UpgradeTypeNeedsConnectionUpgrade) {
  EXPECT_EQ(upgradeType(fieldsOf({{"Connection", "Upgrade"}, {"Upgrade", "websocket"}})), "websocket");
  // Every Connection field is searched, not just the first, and "upgrade" matches in any case.
  EXPECT_EQ(upgradeType(fieldsOf({{"Connection", "keep-alive"}, {"Connection", "upgrade"}, {"Upgrade", "x"}})), "x");
  EXPECT_EQ(upgradeType(fieldsOf({{"Upgrade", "websocket"}})), "");
  EXPECT_EQ(upgradeType(fieldsOf({{"Connection", "Upgrade"}})), "");
}

}  // namespace
}  // namespace orva::net
