// The loopback server's own rules: the page route, redirects, who may call it, connections.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <map>

#include "content_checks.hpp"
#include "core/base64.hpp"
#include "http_client.hpp"
#include "running_client.hpp"
#include "stub_gateway.hpp"

namespace orva::test {
namespace {

// The policy's directives by name, as "name value; name value" spells them.
std::map<std::string, std::string> directivesOf(std::string_view policy) {
  // A name given twice keeps its last value, since operator[] overwrites. In "default-src 'self';
  // frame-ancestors 'none'" the first part ends at index 18, and the second starts at 19 with a
  // blank that is stripped before the name is split off.
  std::map<std::string, std::string> directives;
  std::size_t at = 0;
  while (at <= policy.size()) {
    // find returns npos when no separator is left, and min turns that into the end of the text, so
    // the last directive needs no closing semicolon.
    std::size_t end = std::min(policy.find(';', at), policy.size());
    std::string part(policy.substr(at, end - at));
    part.erase(0, part.find_first_not_of(' '));
    const auto blank = part.find(' ');
    // Only the first blank divides name from value, so a value of several sources stays one
    // string. A directive without a value maps to an empty string, and an empty part, as after a
    // trailing semicolon, adds nothing.
    if (!part.empty()) directives[part.substr(0, blank)] = blank == std::string::npos ? "" : part.substr(blank + 1);
    at = end + 1;
  }
  return directives;
}

// The allow lists of a Permissions-Policy by feature, as "feature=(list), feature=()" spells them.
std::map<std::string, std::string> allowListsOf(std::string_view policy) {
  // "fullscreen=(self), camera=()" becomes fullscreen with "(self)" and camera with "()".
  // Splitting at commas works because the items inside one list are not separated by commas.
  std::map<std::string, std::string> lists;
  std::size_t at = 0;
  while (at < policy.size()) {
    std::size_t end = std::min(policy.find(',', at), policy.size());
    std::string item(policy.substr(at, end - at));
    item.erase(0, item.find_first_not_of(' '));
    const auto equals = item.find('=');
    // An item without an equals sign is dropped, so a test that needs a feature has to check that
    // its name is present.
    if (equals != std::string::npos) lists[item.substr(0, equals)] = item.substr(equals + 1);
    at = end + 1;
  }
  return lists;
}

// "'sha256-<base64>'" of each inline <script> block of a page, in page order, joined by blanks.
std::string scriptHashesOf(const std::string& page) {
  std::string hashes;
  for (auto open = page.find("<script"); open != std::string::npos; open = page.find("<script", open)) {
    // Hashing starts right after the tag's closing bracket and ends right before the end tag,
    // because a browser hashes the exact text between them, line breaks and blanks included.
    const auto start = page.find('>', open) + 1;
    const auto end = page.find("</script>", start);
    const std::string hex = sha256Hex(std::string_view(page).substr(start, end - start));
    std::string digest;
    // The policy wants base64 of the raw digest, not of its hex spelling, so each pair of digits
    // becomes one byte: "ff" gives 255, and 64 digits give 32 bytes.
    for (std::size_t i = 0; i < hex.size(); i += 2) digest += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    if (!hashes.empty()) hashes += ' ';
    hashes += "'sha256-" + base64::encode(digest) + "'";
    // The search resumes at the end tag, which cannot match "<script" because of its slash. With
    // no end tag, open becomes npos and the loop stops.
    open = end;
  }
  return hashes;
}

// One gateway and one client serve the whole suite, so a test must not leave the client changed.
// The set-gateway calls here are all ones that expect a refusal, which keeps the tests independent
// of their order.
class ServerRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The gateway has to exist first, because its address goes into the client's command line.
    // Teardown runs the other way round, so the client never outlives the gateway it was given.
    gateway_ = new StubGateway(StubGateway::healthyWithStatus(http::status::no_content));
    client_ = new RunningClient({{"-server", gateway_->url()}, "", {}});
  }
  static void TearDownTestSuite() {
    delete client_;
    delete gateway_;
  }
  static unsigned short port() { return client_->port(); }
  // Address and port as the Host header spells them. The port is read from the running client.
  static std::string host() { return "127.0.0.1:" + std::to_string(port()); }

  static StubGateway* gateway_;
  static RunningClient* client_;
};
StubGateway* ServerRules::gateway_ = nullptr;
RunningClient* ServerRules::client_ = nullptr;

TEST_F(ServerRules, RootServesThePageForAnyMethodAndQuery) {
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/"}, {"GET", "/?gateway=http%3A%2F%2Fx"}, {"POST", "/"}, {"DELETE", "/?a=1"}}) {
    SCOPED_TRACE(method + " " + target);
    auto reply = send(port(), {method, target});
    ASSERT_EQ(reply.result_int(), 200);
    EXPECT_EQ(reply[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_EQ(reply[http::field::cache_control], "no-store, no-cache, must-revalidate, max-age=0");
    EXPECT_TRUE(reply.body().starts_with("<!DOCTYPE html>"));
    EXPECT_NE(reply.body().find("<title>ORVA Gateway"), std::string::npos);
  }
  auto head = send(port(), {"HEAD", "/"});
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_TRUE(head.body().empty());
  // A HEAD reply has no body but must announce the length a GET would deliver, so the expected
  // number is measured from a real GET.
  EXPECT_EQ(head[http::field::content_length], std::to_string(send(port(), {"GET", "/"}).body().size()));
}

TEST_F(ServerRules, EveryReplyOfTheServerCarriesTheProtectiveHeaders) {
  struct Case {
    const char* name;
    Call call;
    int status;
  };
  const Case cases[] = {
      {"the page", {"GET", "/"}, 200},
      {"the page's head", {"HEAD", "/"}, 200},
      {"the page posted to, with a query", {"POST", "/?gateway=http%3A%2F%2Fx"}, 200},
      {"a bridge reply", {"GET", "/api/local/info"}, 200},
      {"a bridge refusal", {"POST", "/api/local/set-gateway", {}, "{}"}, 400},
      {"a method the route refuses", {"GET", "/api/local/set-gateway"}, 405},
      {"a redirect", {"GET", "/api/v1"}, 301},
      {"a foreign host refused before routing", {"GET", "/", {{"Host", "attacker.example"}}}, 403},
  };
  // The cases cover success, redirect and refusals at different stages, so a header added only in
  // one handler would be missed by another case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = send(port(), c.call);
    EXPECT_EQ(reply.result_int(), c.status);
    EXPECT_EQ(reply["Referrer-Policy"], "no-referrer");
    EXPECT_EQ(reply["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(reply["Cross-Origin-Opener-Policy"], "same-origin");
    // The features the console uses for its own origin, every other one named refused.
    const auto permissions = allowListsOf(reply["Permissions-Policy"]);
    // This loop checks the value of each feature listed, but passes on an empty map. The loop
    // after it requires seven names to be present, so a missing header fails too.
    for (const auto& [feature, allowed] : permissions) {
      SCOPED_TRACE(feature);
      const bool used = feature == "clipboard-read" || feature == "clipboard-write" || feature == "fullscreen" || feature == "autoplay";
      EXPECT_EQ(allowed, used ? "(self)" : "()");
    }
    for (const char* feature : {"clipboard-read", "clipboard-write", "fullscreen", "autoplay", "camera", "microphone", "geolocation"}) {
      EXPECT_TRUE(permissions.contains(feature)) << feature;
    }
  }
}

TEST_F(ServerRules, ThePageRunsOnlyItsOwnScriptsAndCannotBeFramed) {
  auto page = send(port(), {"GET", "/"});
  ASSERT_EQ(page.result_int(), 200);
  const std::string policy(page["Content-Security-Policy"]);
  auto directives = directivesOf(policy);
  // Exactly the script blocks served: a block changed after its hash was taken would not run.
  const std::string hashes = scriptHashesOf(page.body());
  // Without this check, a page with no script and a policy with no script-src would compare as two
  // empty strings and pass.
  ASSERT_FALSE(hashes.empty());
  EXPECT_EQ(directives["script-src"], hashes);
  const std::pair<const char*, const char*> rules[] = {
      {"default-src", "'self'"}, {"frame-ancestors", "'none'"}, {"object-src", "'none'"}, {"base-uri", "'none'"},
      {"form-action", "'self'"}, {"img-src", "'self' data: blob:"},
  };
  for (const auto& [name, value] : rules) EXPECT_EQ(directives[name], value) << name;

  // The page carries the same rules itself, but for what only a header can say.
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  // The policy is read up to the next double quote, which works because its own keywords are in
  // single quotes.
  const auto at = page.body().find(meta);
  ASSERT_NE(at, std::string::npos);
  const auto start = at + meta.size();
  // Browsers ignore frame-ancestors in a meta element, so it is taken out before comparing. The
  // maps must then be equal, so a directive found in only one of the two places fails.
  directives.erase("frame-ancestors");
  EXPECT_EQ(directivesOf(page.body().substr(start, page.body().find('"', start) - start)), directives);
}

TEST_F(ServerRules, RedirectsToCleanAndSubtreePaths) {
  // Two kinds of rewriting: a subtree root gains its trailing slash, and doubled slashes and dot
  // segments are resolved, so "/api/v1/../local/info" loses "v1". The query is carried over
  // untouched in both.
  const std::pair<std::string, std::string> cases[] = {
      {"/api/v1", "/api/v1/"},
      {"/public?x=1", "/public/?x=1"},
      {"/scripts", "/scripts/"},
      {"/api//local/info", "/api/local/info"},
      {"/api/v1/../local/info?z", "/api/local/info?z"},
      {"/./a/b", "/a/b"},
  };
  for (const auto& [target, location] : cases) {
    SCOPED_TRACE(target);
    auto reply = send(port(), {"GET", target});
    EXPECT_EQ(reply.result_int(), 301);
    EXPECT_EQ(reply[http::field::location], location);
  }
}

TEST_F(ServerRules, PathsOutsideTheBridgeAreNotAnsweredLocally) {
  // The status is not checked, only that neither the bridge's info reply nor the page came back.
  // The trailing slash in the first target makes it a different path from the bridge route.
  for (const std::string target : {"/api/local/info/", "/api/local/unknown", "/favicon.ico", "/index.html"}) {
    SCOPED_TRACE(target);
    auto reply = send(port(), {"GET", target});
    EXPECT_EQ(reply.body().find("native_client"), std::string::npos);
    EXPECT_EQ(reply.body().find("<!DOCTYPE html>"), std::string::npos);
  }
  // An escaped path is routed by its decoded form.
  EXPECT_NE(send(port(), {"GET", "/api/local/%69nfo"}).body().find("native_client"), std::string::npos);
}

TEST_F(ServerRules, ForgedRequestsAreRefused) {
  using H = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::string method, target;
    H headers;
    int status;
  };
  // An origin is scheme, host and port together, so the same address with port 1 counts as foreign
  // in the cases below.
  const std::string own = "http://" + host();
  const Case cases[] = {
      {"rebinding host", "GET", "/api/local/info", {{"Host", "attacker.example:" + std::to_string(port())}}, 403},
      {"rebinding host to the page", "GET", "/", {{"Host", "attacker.example"}}, 403},
      {"cross-site write", "POST", "/api/local/set-gateway",
       {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://attacker.example"}}, 403},
      {"cross-site write without fetch metadata", "POST", "/api/local/set-gateway",
       {{"Origin", "http://attacker.example"}}, 403},
      {"other local port", "POST", "/api/local/set-gateway", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"cross-site upgrade", "GET", "/api/v1/ws/console",
       {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
      {"own page write", "POST", "/api/local/set-gateway",
       {{"Sec-Fetch-Site", "same-origin"}, {"Origin", own}}, 400},
      {"own page write, origin only", "POST", "/api/local/set-gateway", {{"Origin", own}}, 400},
      {"localhost name", "GET", "/api/local/info", {{"Host", "localhost:" + std::to_string(port())}}, 200},
      {"reading from another site is harmless", "GET", "/api/local/info", {{"Sec-Fetch-Site", "cross-site"}}, 200},
      {"tools without browser headers", "POST", "/api/local/set-gateway", {}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The body "{}" names no gateway, so a write that gets past the origin rules ends in 400 while
    // a refused one ends in 403. The status thus tells the two apart without switching the
    // gateway.
    auto reply = send(port(), {c.method, c.target, c.headers, c.method == "POST" ? "{}" : ""});
    EXPECT_EQ(reply.result_int(), c.status);
  }
}

TEST_F(ServerRules, KeepAliveAndRequestsDeliveredByteByByte) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket{io};
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port()});
  // The first request has no Connection header, so HTTP/1.1 keeps the connection open for the
  // second. Content-Length 2 matches "{}", and "Connection: close" makes the server end the
  // stream.
  const std::string request = "GET /api/local/info HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"
                              "POST /api/local/set-gateway HTTP/1.1\r\nHost: " + host() +
                              "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  // One write per byte makes the server cope with requests that arrive in fragments, including
  // splits inside a header name or line ending.
  for (char c : request) boost::asio::write(socket, boost::asio::buffer(&c, 1));
  std::string replies;
  boost::system::error_code ec;
  // Reading goes on until the server closes, and that end of file is reported as an error. Passing
  // ec keeps it from being thrown, and the replies gathered so far remain.
  boost::asio::read(socket, boost::asio::dynamic_buffer(replies), ec);
  auto first = replies.find("HTTP/1.1 200 OK");
  auto second = replies.find("HTTP/1.1 400 Bad Request");
  EXPECT_NE(first, std::string::npos) << replies;
  EXPECT_NE(second, std::string::npos) << replies;
  EXPECT_LT(first, second);
}

TEST_F(ServerRules, MalformedRequestsGet400) {
  EXPECT_TRUE(sendRaw(port(), "NOT HTTP AT ALL\r\n\r\n").starts_with("HTTP/1.1 400"));
  // The request line and Host are well formed here, so the 400 comes from "%zz", whose digits are
  // not hexadecimal.
  EXPECT_TRUE(sendRaw(port(), "GET /api/%zz HTTP/1.1\r\nHost: " + host() + "\r\n\r\n").starts_with("HTTP/1.1 400"));
}

}  // namespace
}  // namespace orva::test
