// Chunked write and read of a large file through the local bridge, as the page's transfer
// loop does it (512 KiB chunks, one request at a time, on one keep-alive connection), next to
// the in-memory limit measured in the same run: the same bytes base64-encoded and decoded.
//   bridge_bench PORT PATH [MiB [SERVER_PID]]
// With the server's pid, the CPU time both sides spent is printed too: on a shared machine
// the wall-clock figures move with the load, the CPU figures much less.
#include <openssl/evp.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/base64.hpp"

namespace {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 512u << 10;

// CPU seconds (user + system) of this process, and of another one from /proc.
double ownCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCpu(long pid) {
  if (pid <= 0) return 0;
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return 0;
  char line[4096] = {};
  std::fgets(line, sizeof line, f);
  std::fclose(f);
  const char* rest = std::strrchr(line, ')');
  unsigned long user = 0, system = 0;
  // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
  std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }
double mbPerSecond(std::size_t bytes, double secs) { return static_cast<double>(bytes) / 1e6 / secs; }

// One keep-alive connection to the program.
class Connection {
 public:
  explicit Connection(unsigned short port) : socket_(io_), host_("127.0.0.1:" + std::to_string(port)) {
    socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    socket_.set_option(tcp::no_delay(true));
    // Room for large reads: a browser reads a reply in large pieces too.
    buffer_.reserve(1 << 20);
  }

  std::string exchange(http::verb method, const std::string& target, std::string body) {
    http::request<http::string_body> request{method, target, 11};
    request.set(http::field::host, host_);
    request.set(http::field::content_type, "application/json");
    request.keep_alive(true);
    request.body() = std::move(body);
    request.prepare_payload();
    http::write(socket_, request);
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    http::read(socket_, buffer_, parser);
    if (parser.get().result_int() != 200) {
      std::fprintf(stderr, "%s %s: %d %s\n", std::string(http::to_string(method)).c_str(), target.c_str(),
                   parser.get().result_int(), parser.get().body().c_str());
      std::exit(1);
    }
    return std::move(parser.release().body());
  }

 private:
  boost::asio::io_context io_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::string host_;
};

// The page builds its request with JSON.stringify; base64 and a plain path need no escapes.
std::string writeBody(const std::string& path, const std::string& b64, std::size_t offset) {
  std::string body;
  body.reserve(b64.size() + path.size() + 96);
  body += R"({"path":")";
  body += path;
  body += R"(","content_b64":")";
  body += b64;
  body += R"(","offset":)";
  body += std::to_string(offset);
  body += R"(,"append":)";
  body += offset > 0 ? "true" : "false";
  body += '}';
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT PATH [MiB]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::stoi(argv[1]));
  const std::string path = argv[2];
  // Keep freed buffers for the next chunk, as a browser's allocator does; without this the
  // client would spend its time faulting fresh pages in.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  const std::size_t size = (argc > 3 ? std::stoul(argv[3]) : 256) << 20;
  const long serverPid = argc > 4 ? std::stol(argv[4]) : 0;

  std::string content(size, '\0');
  std::mt19937_64 random(1);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(content.data() + i, &v, 8);
  }

  // The in-memory limit: each chunk encoded and decoded, as the two ends of a transfer do.
  auto start = Clock::now();
  std::size_t check = 0;
  for (std::size_t at = 0; at < size; at += kChunk) {
    const std::string text = orva::base64::encode(std::string_view(content).substr(at, kChunk));
    check += orva::base64::decode(text)->size();
  }
  const double roundTrip = mbPerSecond(size, seconds(start));
  start = Clock::now();
  std::string encodedAll;
  for (std::size_t at = 0; at < size; at += kChunk) encodedAll = orva::base64::encode(std::string_view(content).substr(at, kChunk));
  const double encodeOnly = mbPerSecond(size, seconds(start));
  const std::string sample = orva::base64::encode(std::string_view(content).substr(0, kChunk));
  start = Clock::now();
  for (std::size_t at = 0; at < size; at += kChunk) check += orva::base64::decode(sample)->size();
  const double decodeOnly = mbPerSecond(size, seconds(start));
  // OpenSSL's codec on the same bytes, for comparison.
  std::string opensslText(4 * ((kChunk + 2) / 3) + 1, '\0'), opensslBytes(kChunk + 3, '\0');
  start = Clock::now();
  for (std::size_t at = 0; at < size; at += kChunk) {
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(opensslText.data()),
                                  reinterpret_cast<const unsigned char*>(content.data() + at), static_cast<int>(kChunk));
    check += static_cast<std::size_t>(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(opensslBytes.data()),
                                                      reinterpret_cast<const unsigned char*>(opensslText.data()), n));
  }
  const double opensslRoundTrip = mbPerSecond(size, seconds(start));

  Connection connection(port);
  double clientCpu = ownCpu(), serverCpu = processCpu(serverPid);
  start = Clock::now();
  for (std::size_t at = 0; at < size; at += kChunk) {
    const std::string reply =
        connection.exchange(http::verb::post, "/api/local/write",
                            writeBody(path, orva::base64::encode(std::string_view(content).substr(at, kChunk)), at));
    if (boost::json::parse(reply).at("size").as_int64() != static_cast<std::int64_t>(kChunk)) return 1;
  }
  const double written = mbPerSecond(size, seconds(start));
  const double writeClientCpu = ownCpu() - clientCpu, writeServerCpu = processCpu(serverPid) - serverCpu;
  clientCpu = ownCpu();
  serverCpu = processCpu(serverPid);

  bool same = true;
  // The reply is parsed into one reused arena, as a browser's JSON.parse works in its own heap.
  std::vector<unsigned char> arena(8 << 20);
  start = Clock::now();
  std::size_t at = 0;
  for (;;) {
    const std::string reply = connection.exchange(
        http::verb::get, "/api/local/read?path=" + path + "&offset=" + std::to_string(at) + "&length=" + std::to_string(kChunk), "");
    boost::json::monotonic_resource memory(arena.data(), arena.size());
    const auto json = boost::json::parse(reply, &memory);
    const auto bytes = orva::base64::decode(json.at("content_b64").as_string());
    // Compared with the original as it arrives (memcmp), rather than gathered for a hash.
    same = same && bytes && std::string_view(content).substr(at, bytes->size()) == *bytes;
    at += static_cast<std::size_t>(json.at("chunk_length").as_int64());
    if (json.at("eof").as_bool()) break;
  }
  const double read = mbPerSecond(size, seconds(start));
  const double readClientCpu = ownCpu() - clientCpu, readServerCpu = processCpu(serverPid) - serverCpu;
  if (!same || at != size) {
    std::fprintf(stderr, "read-back content differs\n");
    return 1;
  }

  std::printf("file: %zu MiB in %zu KiB chunks (check %zu)\n", size >> 20, kChunk >> 10, check % 10);
  std::printf("%-44s %9.1f MB/s\n", "in memory: base64 encode + decode (limit)", roundTrip);
  std::printf("%-44s %9.1f MB/s\n", "in memory: base64 encode only", encodeOnly);
  std::printf("%-44s %9.1f MB/s\n", "in memory: base64 decode only", decodeOnly);
  std::printf("%-44s %9.1f MB/s\n", "in memory: OpenSSL encode + decode", opensslRoundTrip);
  std::printf("%-44s %9.1f MB/s   %.2f of the limit\n", "bridge: chunked write", written, written / roundTrip);
  std::printf("%-44s %9.1f MB/s   %.2f of the limit\n", "bridge: chunked read", read, read / roundTrip);
  if (serverPid > 0) {
    std::printf("%-44s %9.1f MB/s of CPU time (client %.2f s + server %.2f s)\n", "bridge: chunked write, CPU",
                mbPerSecond(size, writeClientCpu + writeServerCpu), writeClientCpu, writeServerCpu);
    std::printf("%-44s %9.1f MB/s of CPU time (client %.2f s + server %.2f s)\n", "bridge: chunked read, CPU",
                mbPerSecond(size, readClientCpu + readServerCpu), readClientCpu, readServerCpu);
  }
  return 0;
}
