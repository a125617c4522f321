// Hostile requests against the real program: oversize and slow heads, oversize bodies, deep
// JSON, NULs, invalid UTF-8, links, devices and overlong names. Each gets a clear refusal (or
// a closed connection) within bounded time and memory, and the program keeps serving.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "bridge_client.hpp"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How much more than at the start the program may hold at its peak, whatever it is sent.
constexpr long kMemoryAllowanceKiB = 64 * 1024;

long statusKiB(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

int connectTo(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
  return fd;
}

// The status of the first reply to `bytes` (sent as far as the server takes them), 0 when the
// server closed the connection without one, -1 when nothing came within `limit`.
int firstReplyStatus(unsigned short port, std::string_view bytes, std::chrono::milliseconds limit = 15s) {
  const int fd = connectTo(port);
  const auto deadline = Clock::now() + limit;
  std::string received;
  int status = -1;
  while (Clock::now() < deadline) {
    pollfd watched{fd, static_cast<short>(POLLIN | (bytes.empty() ? 0 : POLLOUT)), 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (::poll(&watched, 1, static_cast<int>(std::max<long>(left, 0))) <= 0) break;
    if (watched.revents & POLLIN) {
      char buffer[16384];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        status = 0;
        break;
      }
      received.append(buffer, static_cast<std::size_t>(n));
      if (received.find("\r\n\r\n") != std::string::npos && received.starts_with("HTTP/1.1 ")) {
        status = std::stoi(received.substr(9, 3));
        break;
      }
    } else if (watched.revents & POLLOUT) {
      const ssize_t n = ::send(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 65536), MSG_NOSIGNAL);
      if (n < 0) {
        bytes = {};  // the server stopped taking them; its reply may still be on its way
      } else {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
    } else {
      status = 0;  // reset or hang-up
      break;
    }
  }
  ::close(fd);
  return status;
}

std::string head(unsigned short port, const std::string& method, const std::string& target,
                 const std::string& fields = {}) {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields;
}

std::string post(unsigned short port, const std::string& target, const std::string& body) {
  return head(port, "POST", target, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n") + body;
}

std::string get(unsigned short port, const std::string& target) {
  return head(port, "GET", target, "Connection: close\r\n\r\n");
}

std::string manyFields(std::size_t count) {
  std::string fields;
  for (std::size_t i = 0; i < count; ++i) fields += "X-F" + std::to_string(i) + ": v\r\n";
  return fields;
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(client.home() / "keep.txt") << "keep";
    fs::create_symlink("loop", client.home() / "loop");
    fs::create_symlink("missing-target", client.home() / "dangling");
    ASSERT_EQ(::mkfifo((client.home() / "fifo").c_str(), 0600), 0);
  }

  void expectStillServing() {
    const auto started = Clock::now();
    EXPECT_EQ(firstReplyStatus(client.port(), get(client.port(), "/api/local/info"), 5s), 200);
    EXPECT_LT(Clock::now() - started, 5s);
  }

  // The program's peak, against its size at the start.
  void expectWithinMemoryAllowance(long startKiB) {
    const long peakKiB = statusKiB(client.pid(), "VmHWM");
    RecordProperty("peak_rss_growth_kib", std::to_string(peakKiB - startKiB));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // shadow memory and quarantine are more
    EXPECT_LT(peakKiB, startKiB + kMemoryAllowanceKiB);
#endif
  }

  BridgeClient client;
};

TEST_F(HostileInput, EachIsRefusedInBoundedTimeAndMemoryAndServingGoesOn) {
  const unsigned short port = client.port();
  const long startKiB = statusKiB(client.pid(), "VmRSS");
  const std::string home = client.home().string();
  const std::string longName(300, 'n');
  std::string longPath;
  while (longPath.size() < 5000) longPath += "/" + std::string(200, 'p');
  const std::string deepJson = std::string(100000, '[') + std::string(100000, ']');
  const std::string deepInPath = R"({"path":)" + std::string(5000, '{') + std::string(5000, '}') + "}";

  struct Case {
    const char* name;
    std::string request;
    std::set<int> answers;  // 0: the connection closed without a reply
  };
  const std::vector<Case> cases = {
      // Heads.
      {"head of 100 KiB", head(port, "GET", "/api/local/info", "X-Big: " + std::string(100 << 10, 'a') + "\r\n\r\n"),
       {431}},
      {"head of 4 MiB", head(port, "GET", "/api/local/info", "X-Big: " + std::string(4 << 20, 'a') + "\r\n\r\n"),
       {431, 0}},
      {"4000 header fields", head(port, "GET", "/api/local/info", manyFields(4000) + "\r\n"), {431}},
      {"100000 header fields", head(port, "GET", "/api/local/info", manyFields(100000) + "\r\n"), {431, 0}},
      // Bodies.
      {"2 GiB declared, 10 bytes sent",
       head(port, "POST", "/api/local/write", "Content-Length: 2147483648\r\n\r\n") + "0123456789", {413}},
      {"9 MiB body", post(port, "/api/local/write", std::string(9 << 20, ' ')), {413, 0}},
      {"chunked body growing past 8 MiB",
       head(port, "POST", "/api/local/write", "Transfer-Encoding: chunked\r\n\r\n") +
           [] {
             std::string chunks;
             for (int i = 0; i < 10; ++i) chunks += "100000\r\n" + std::string(1 << 20, ' ') + "\r\n";
             return chunks;
           }(),
       {413, 0}},
      {"deep JSON array", post(port, "/api/local/mkdir", deepJson), {400}},
      {"deep JSON in the path", post(port, "/api/local/delete", deepInPath), {400}},
      // NUL bytes: the system would cut the name short at them.
      {"NUL in a JSON path", post(port, "/api/local/delete", R"({"path":"~/keep.txt\u0000.bak"})"), {400}},
      {"NUL in a JSON folder", post(port, "/api/local/mkdir", R"({"path":"~/new\u0000dir"})"), {400}},
      {"NUL in a renamed path", post(port, "/api/local/rename", R"({"path":"~/keep.txt\u0000.bak","name":"x"})"), {400}},
      {"NUL in a read's query", get(port, "/api/local/read?path=~/keep.txt%00.bak"), {400}},
      {"NUL in a listing's query", get(port, "/api/local/list?path=/tmp%00x"), {400}},
      {"NUL in a written path", post(port, "/api/local/write", R"({"path":"~/keep.txt\u0000.bak","content_b64":"QQ=="})"), {400, 500}},
      // Invalid UTF-8: POSIX names are bytes, so these are names that do not exist.
      {"invalid UTF-8 in a listing", get(port, "/api/local/list?path=%FF%FE"), {400}},
      {"invalid UTF-8 in a read", get(port, "/api/local/read?path=~/%C3%28"), {400}},
      // Links, dot-dot, devices.
      {"dot-dot past the root lists the root", get(port, "/api/local/list?path=/../../../.."), {200}},
      {"a link to itself, read", get(port, "/api/local/read?path=~/loop"), {400}},
      {"a link to itself, listed", get(port, "/api/local/list?path=" + home + "/loop"), {400}},
      {"a dangling link, read", get(port, "/api/local/read?path=~/dangling"), {400}},
      {"/dev/zero read whole", get(port, "/api/local/read?path=/dev/zero"), {400}},
      {"/dev/zero read in chunks", get(port, "/api/local/read?path=/dev/zero&offset=0&length=4096"), {400}},
      {"/dev/stdin read whole", get(port, "/api/local/read?path=/dev/stdin"), {400}},
      {"a FIFO read in chunks", get(port, "/api/local/read?path=~/fifo&offset=0&length=10"), {400}},
      {"a FIFO read whole", get(port, "/api/local/read?path=~/fifo"), {400}},
      // Overlong names and paths.
      {"300-byte name, read", get(port, "/api/local/read?path=~/" + longName), {400}},
      {"300-byte name, listed", get(port, "/api/local/list?path=" + home + "/" + longName), {400}},
      {"300-byte name, made", post(port, "/api/local/mkdir", R"({"path":"~/)" + longName + R"("})"), {400}},
      {"300-byte name, deleted", post(port, "/api/local/delete", R"({"path":"~/)" + longName + R"("})"), {400}},
      {"300-byte new name", post(port, "/api/local/rename", R"({"path":"~/keep.txt","name":")" + longName + R"("})"), {400}},
      {"5000-byte path, read", get(port, "/api/local/read?path=" + longPath), {400}},
      {"5000-byte path, made", post(port, "/api/local/mkdir", R"({"path":")" + longPath + R"("})"), {400}},
      {"300-byte name, saved", post(port, "/api/local/save-download",
                                    R"({"filename":")" + longName + R"(","content_b64":"eA=="})"), {400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = Clock::now();
    const int answer = firstReplyStatus(port, c.request);
    EXPECT_TRUE(c.answers.contains(answer)) << "answered " << answer;
    // Refused, not left to the 30 s limit on an overdue head or body: the margin below that
    // limit is for a loaded machine running this under a sanitizer.
    EXPECT_LT(Clock::now() - started, 20s);
    expectStillServing();
  }
  expectWithinMemoryAllowance(startKiB);
  // Neither deleted nor overwritten through a name cut short at a NUL.
  std::ifstream kept(client.home() / "keep.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}

TEST_F(HostileInput, StalledHeadsAreClosedWithoutHoldingUpOthers) {
  // Heads sent a byte at a time, then left unfinished.
  const long startKiB = statusKiB(client.pid(), "VmRSS");
  const std::string partial = head(client.port(), "GET", "/api/local/info", "X-Slow: ");
  std::vector<int> stalled;
  for (int i = 0; i < 50; ++i) {
    const int fd = connectTo(client.port());
    for (char c : partial) ASSERT_EQ(::send(fd, &c, 1, MSG_NOSIGNAL), 1);
    stalled.push_back(fd);
  }
  const auto stalledAt = Clock::now();
  for (int i = 0; i < 20; ++i) expectStillServing();
  expectWithinMemoryAllowance(startKiB);

  // Each is closed by the program once its head is overdue (30 s), with no reply.
  for (int fd : stalled) {
    pollfd watched{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stalledAt + 45s - Clock::now()).count();
    ASSERT_EQ(::poll(&watched, 1, static_cast<int>(std::max<long>(left, 0))), 1);
    char byte;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
  }
  expectStillServing();
}

}  // namespace
}  // namespace orva::test
