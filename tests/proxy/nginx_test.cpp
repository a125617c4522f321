// nginx as the upstream: a real server's replies through the proxy, and https gateways.
#include <gtest/gtest.h>

#include "http_client.hpp"
#include "nginx_server.hpp"
#include "proxy_harness.hpp"

namespace orva::test {
namespace {

// The "seen" location returns what nginx itself received, parted by bars, so a test can read the
// forwarded Host, chain, URI and user agent from the reply body. The braces around port and dir
// are filled in by NginxServer.
const char* const kPlainServer = R"(
  server {
    listen 127.0.0.1:{port};
    root {dir}/www;
    types { application/json json; }
    location = /api/v1/health { return 200 "ok\n"; }
    location = /api/v1/seen { return 200 "$http_host|$http_x_forwarded_for|$request_uri|$http_user_agent"; }
  }
)";

TEST(NginxUpstream, RepliesOfARealServerComeThroughWhole) {
  NginxServer nginx(kPlainServer);
  const std::string json = "{\"streamers\":[{\"id\":\"a\",\"online\":true}]}\n";
  nginx.dir().write("www/api/v1/streamers.json", json);
  std::string file(256 * 1024, '\0');
  // 131 is odd, so each run of 256 bytes holds every byte value once: 0, 131, 6, 137 and so on.
  // Zero bytes and line ends are among them, which shows up any handling of the body as text.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 131) % 256);
  nginx.dir().write("www/public/agent.bin", file);

  // The address ends in a slash, yet nginx must see "/api/v1/seen?x=1" below and not a doubled
  // slash.
  ProxyHarness harness(nginx.url() + "/");
  auto reply = send(harness.port(), {"GET", "/api/v1/streamers.json"});
  EXPECT_EQ(reply.result_int(), 200);
  EXPECT_EQ(reply[http::field::content_type], "application/json");
  EXPECT_EQ(reply.body(), json);
  EXPECT_EQ(reply[http::field::server].substr(0, 5), "nginx");

  auto download = send(harness.port(), {"GET", "/public/agent.bin"});
  EXPECT_EQ(download.body().size(), file.size());
  // Compared inside EXPECT_TRUE, so a mismatch does not print 256 KiB of binary data.
  EXPECT_TRUE(download.body() == file);

  auto head = send(harness.port(), {"HEAD", "/public/agent.bin"});
  EXPECT_EQ(head[http::field::content_length], std::to_string(file.size()));
  EXPECT_TRUE(head.body().empty());

  // Both ends of a byte range count, so 10-19 is ten bytes, the same as substr(10, 10).
  auto ranged = send(harness.port(), {"GET", "/public/agent.bin", {{"Range", "bytes=10-19"}}});
  EXPECT_EQ(ranged.result_int(), 206);
  EXPECT_EQ(ranged.body(), file.substr(10, 10));

  auto missing = send(harness.port(), {"GET", "/api/v1/none"});
  EXPECT_EQ(missing.result_int(), 404);
  // The page names nginx, so the 404 is the upstream's own and not one made by the proxy.
  EXPECT_NE(missing.body().find("nginx"), std::string::npos);

  auto seen = send(harness.port(), {"GET", "/api/v1/seen?x=1"});
  // Nothing follows the last bar: the client sent no User-Agent and the proxy added none.
  EXPECT_EQ(seen.body(), "127.0.0.1:" + std::to_string(nginx.port()) + "|127.0.0.1|/api/v1/seen?x=1|");
}

// Certificates, nginx and the program are shared by the tests of this suite, so each test sets its
// own gateway address first and does not rely on the one left by another.
class HttpsGateway : public ::testing::Test {
 protected:
  // The order matters: nginx loads the certificate files, and the program needs nginx's port and
  // the authority's file.
  static void SetUpTestSuite() {
    certificates_ = new TempDir;
    ASSERT_TRUE(makeCertificate(*certificates_, "trusted", "DNS:localhost,IP:127.0.0.1"));
    ASSERT_TRUE(makeCertificate(*certificates_, "untrusted", "DNS:localhost,IP:127.0.0.3"));
    const std::string certs = certificates_->str();
    nginx_ = new NginxServer(R"(
      server {
        listen 127.0.0.1:{port} ssl default_server;
        listen 127.0.0.2:{port} ssl default_server;
        ssl_certificate )" + certs + R"(/trusted.pem;
        ssl_certificate_key )" + certs + R"(/trusted.key;
        location = /api/v1/health { return 200 "ok\n"; }
        location / { return 200 "sni=$ssl_server_name host=$http_host"; }
      }
      server {
        listen 127.0.0.3:{port} ssl default_server;
        ssl_certificate )" + certs + R"(/untrusted.pem;
        ssl_certificate_key )" + certs + R"(/untrusted.key;
        location / { return 200 "should not be reached"; }
      }
    )");
    // The program's trust store: the system's, replaced here by the one test authority.
    harness_ = new ProxyHarness(nginx_->url("https", "localhost"),
                                {{"SSL_CERT_FILE", certs + "/trusted-ca.pem"}, {"SSL_CERT_DIR", certs}});
  }
  // Taken down in reverse order, users before what they use. If the setup stopped early, the
  // pointers are still null and delete does nothing.
  static void TearDownTestSuite() {
    delete harness_;
    delete nginx_;
    delete certificates_;
  }
  static inline TempDir* certificates_ = nullptr;
  static inline NginxServer* nginx_ = nullptr;
  static inline ProxyHarness* harness_ = nullptr;
};

// The address is checked against the certificate's IP entry and the name against its DNS entry.
// Host carries the port in both cases, while the TLS server name never does.
TEST_F(HttpsGateway, VerifiedByNameOrAddressWithTheNameSent) {
  struct Case {
    std::string host;
    std::string expected;
  };
  const std::string port = std::to_string(nginx_->port());
  const Case cases[] = {
      {"localhost", "sni=localhost host=localhost:" + port},
      {"127.0.0.1", "sni= host=127.0.0.1:" + port},  // no name goes out for an address
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    harness_->switchGateway(nginx_->url("https", c.host));
    auto reply = send(harness_->port(), {"GET", "/api/v1/streamers"});
    EXPECT_EQ(reply.result_int(), 200);
    EXPECT_EQ(reply.body(), c.expected);
  }
}

TEST_F(HttpsGateway, CertificateFailuresAreTransportFailures) {
  struct Case {
    std::string host;
    std::string detail;
  };
  const Case cases[] = {
      {"127.0.0.2", "IP address mismatch"},                 // a good certificate for other hosts
      {"127.0.0.3", "unable to get local issuer certificate"},  // signed by an unknown authority
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    harness_->switchGateway(nginx_->url("https", c.host));
    // A failed handshake looks to the client like an unreachable gateway: 502 with an empty body.
    // The reason goes to the log alone.
    auto reply = send(harness_->port(), {"GET", "/api/v1/streamers"});
    EXPECT_EQ(reply.result_int(), 502);
    EXPECT_EQ(reply.body(), "");
    auto line = harness_->process().waitForLine("http: proxy error: tls: ");
    ASSERT_TRUE(line);
    harness_->settleLog();
    std::size_t matching = 0;
    // Both cases log lines with this prefix, so the detail text tells them apart. A count of one
    // shows that the right reason was logged, and logged once.
    for (const auto& l : harness_->process().lines(true))
      if (l.starts_with("http: proxy error: tls: ") && l.find(c.detail) != std::string::npos) ++matching;
    EXPECT_EQ(matching, 1u);
  }
}

TEST_F(HttpsGateway, PlainHttpToATlsPortIsAFailedReplyNotAHang) {
  // The TCP connection succeeds and nginx answers in plain HTTP, so this is an ordinary reply to
  // pass on, not a transport failure with a 502.
  harness_->switchGateway(nginx_->url("http", "127.0.0.1"));
  auto reply = send(harness_->port(), {"GET", "/api/v1/streamers"});
  EXPECT_EQ(reply.result_int(), 400);  // nginx's own answer to plain HTTP on a TLS port
}

}  // namespace
}  // namespace orva::test
