// Many connections at once on the real program: a slow endpoint, a crowd of idle peers and a
// reader that stopped reading each leave every other request served.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

#include "http_client.hpp"
#include "proxy_harness.hpp"

namespace orva::test {
namespace {

// A loopback listener that never accepts on its own: the kernel completes connections into
// its backlog, so a client's request is sent and then waits for an answer that never comes.
// takeConnection() accepts one, which tells the test that a client has arrived.
class HoldingListener {
 public:
  HoldingListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
  }
  ~HoldingListener() {
    for (int fd : accepted_) close(fd);
    close(fd_);
  }
  HoldingListener(const HoldingListener&) = delete;
  HoldingListener& operator=(const HoldingListener&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void takeConnection() { accepted_.push_back(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
  std::vector<int> accepted_;
};

// A plain TCP connection to the program that sends nothing.
int openIdleConnection(unsigned short port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect to the program");
  return fd;
}

// Lifts this process's descriptor limit to its hard limit, before the program is started so
// that the program inherits it: a thousand connections need a thousand descriptors on each side.
struct DescriptorLimitRaised {
  DescriptorLimitRaised() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    available = limit.rlim_cur;
  }
  rlim_t available = 0;
};

class Concurrency : public ::testing::Test {
 protected:
  DescriptorLimitRaised limit_;
  RefusingPort noGateway_;
  ProxyHarness harness_{noGateway_.url()};
};

TEST_F(Concurrency, ASlowGatewayProbeDoesNotDelayAnotherRequest) {
  HoldingListener silent;
  // set-gateway probes the new address for up to 2.5 s; this one never answers.
  auto switching = std::async(std::launch::async, [&] {
    return send(harness_.port(), {"POST", "/api/local/set-gateway", {}, "{\"gateway\":\"" + silent.url() + "\"}"});
  });
  silent.takeConnection();  // the probe is under way and will be held to its limit

  for (const char* target : {"/api/local/info", "/api/local/list?path=~", "/"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(send(harness_.port(), {"GET", target}).result_int(), 200);
  }
  EXPECT_EQ(switching.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the other requests waited for the probe";

  const auto switched = switching.get();
  EXPECT_EQ(switched.result_int(), 200);
  EXPECT_NE(switched.body().find("\"healthy\":false"), std::string::npos) << switched.body();
}

TEST_F(Concurrency, AThousandIdleConnectionsCostLittleAndLeaveTheServerAnswering) {
  constexpr std::size_t kIdle = 1000;
  if (limit_.available < 2 * kIdle + 100) GTEST_SKIP() << "the descriptor limit is " << limit_.available;
  // The first request pays for what the server keeps for good (buffers, the pool's threads);
  // its connection is gone from the server again before the count starts.
  const std::size_t descriptorsBefore = harness_.openDescriptors();
  ASSERT_EQ(send(harness_.port(), {"GET", "/api/local/info"}).result_int(), 200);
  ASSERT_EQ(harness_.waitForDescriptorsAtMost(descriptorsBefore), descriptorsBefore);
  const long residentBefore = harness_.residentKiB();

  std::vector<int> idle;
  idle.reserve(kIdle);
  for (std::size_t i = 0; i < kIdle; ++i) idle.push_back(openIdleConnection(harness_.port()));
  ASSERT_TRUE(waitUntil([&] { return harness_.openDescriptors() >= descriptorsBefore + kIdle; }))
      << "the server took " << harness_.openDescriptors() - descriptorsBefore << " of " << kIdle << " connections";

  const long perConnection = (harness_.residentKiB() - residentBefore) * 1024 / static_cast<long>(kIdle);
  RecordProperty("resident_bytes_per_idle_connection", std::to_string(perConnection));
#ifndef __SANITIZE_THREAD__  // its shadow memory is a multiple of every byte the program touches
  EXPECT_LT(perConnection, 8 * 1024);
#endif

  // A new connection is served, and so is one of the idle ones that speaks at last.
  EXPECT_EQ(send(harness_.port(), {"GET", "/api/local/info"}).result_int(), 200);
  RawConnection late = harness_.connect();
  late.write(requestText(harness_.port(), "GET", "/api/local/info"));
  EXPECT_EQ(late.readReply().result_int(), 200);
  const std::string request = requestText(harness_.port(), "GET", "/api/local/info", {{"Connection", "close"}});
  ASSERT_EQ(::write(idle[kIdle / 2], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  char first[12] = {};
  ASSERT_EQ(::read(idle[kIdle / 2], first, sizeof first), static_cast<ssize_t>(sizeof first));
  EXPECT_EQ(std::string(first, sizeof first), "HTTP/1.1 200");

  for (int fd : idle) close(fd);
}

TEST_F(Concurrency, ReadersThatStopMidReplyDoNotHoldUpOthers) {
  // A 4 MiB chunk is a reply of 5.6 MB, far more than the socket buffers take.
  const auto file = std::filesystem::path(harness_.home()) / "large.bin";
  std::ofstream(file, std::ios::binary) << std::string(4 << 20, 'x');
  const std::string big = "/api/local/read?path=" + file.string() + "&offset=0&length=" + std::to_string(4 << 20);

  // More stalled readers than the server has threads for its loop.
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(harness_.port()));
    stalled.back()->write(requestText(harness_.port(), "GET", big));
  }
  // Each of them has its reply under way: the head arrived, and the rest is not read.
  for (auto& connection : stalled) EXPECT_EQ(connection->readReplyHead().result_int(), 200);

  for (const char* target : {"/api/local/info", "/", "/api/local/list?path=~"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(send(harness_.port(), {"GET", target}).result_int(), 200);
  }
  // A whole large reply still goes through while the others stall.
  const auto whole = send(harness_.port(), {"GET", big});
  EXPECT_EQ(whole.result_int(), 200);
  EXPECT_GT(whole.body().size(), std::size_t{4 << 20});
}

}  // namespace
}  // namespace orva::test
