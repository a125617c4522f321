// Faults under the real program: a gateway process killed in the middle of an answer, a disk
// that fills or turns read-only under a write, a file gone between listing and reading, and
// clipboard tools that hang. Each ends in a clear error; nothing half done is reported as
// done, and what was acknowledged before the fault is intact on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include "bridge_client.hpp"
#include "content_checks.hpp"
#include "file_contents.hpp"
#include "core/base64.hpp"
#include "raw_connection.hpp"
#include "scripted_gateway.hpp"

// Starts the client through BridgeClient, breaks something it depends on, then checks the HTTP
// reply and what is left behind. DyingGateway reports its progress in printed lines, and the tests
// wait for the right line before killing it, so the kill falls inside an answer and not at a
// guessed moment. SmallDisk provides real disk errors by serving as the client's HOME, and its
// tests are skipped where mounting is refused. In each test the gateway or disk is declared before
// the client, so the client is destroyed first.
extern char** environ;

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;


// The stand-in gateway of dying_gateway.js, as a process the test can kill.
class DyingGateway {
 public:
  // Returns only once the process has announced its port, so url() is usable as soon as the object
  // exists.
  DyingGateway() : process_(Launch{ORVA_NODE, {ORVA_DYING_GATEWAY}, {}, {}}) {
    const auto line = process_.waitForLine("listening on");
    if (!line) throw std::runtime_error("the stand-in gateway did not start");
    // The port is the text after the last blank of the line; a line ending in " 40123" gives
    // 40123. std::stoi throws if no number stands there.
    port_ = static_cast<unsigned short>(std::stoi(line->substr(line->rfind(' ') + 1)));
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool waitFor(const std::string& line) { return process_.waitForLine(line).has_value(); }
  // SIGKILL cannot be caught, so the gateway gets no chance to finish its answer or close the
  // exchange politely. Waiting for the exit means its sockets are closed by the time this returns.
  void kill() {
    process_.terminate(SIGKILL);
    process_.waitForExit();
  }

 private:
  ChildProcess process_;
  unsigned short port_ = 0;
};

TEST(GatewayDies, MidStreamMidTunnelAndMidDownloadEachEndInAnError) {
  {
    SCOPED_TRACE("an event stream through the proxy");
    DyingGateway gateway;
    BridgeClient client{{{"-server", gateway.url()}, {}}};
    // The raw connection hands over the reply piece by piece, which lets the test look at a body
    // that is still open.
    RawConnection page(client.port());
    page.write(requestText(client.port(), "GET", "/api/v1/stream"));
    ASSERT_EQ(page.readReplyHead().result_int(), 200);
    const auto first = page.readBodyPiece();
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(first->find("data: first"), std::string::npos);
    ASSERT_TRUE(gateway.waitFor("stream started"));
    gateway.kill();
    // The body breaks off instead of ending as if complete.
    while (page.readBodyPiece()) {
    }
    // Had the proxy ended the body normally, the page would take the cut stream for a complete
    // one. The reply must therefore stay unfinished and the connection must report an error.
    EXPECT_FALSE(page.replyDone());
    EXPECT_TRUE(page.lastError());
  }
  {
    SCOPED_TRACE("a WebSocket tunnel");
    DyingGateway gateway;
    BridgeClient client{{{"-server", gateway.url()}, {}}};
    RawConnection page(client.port());
    page.write(requestText(client.port(), "GET", "/api/v1/tunnel",
                           {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
                            {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}}));
    ASSERT_EQ(page.readReplyHead().result_int(), 101);
    page.write("ping");
    // Echoed bytes may have arrived together with the reply head and already sit in the reader's
    // buffer. Without taking them first, the loop below could wait for bytes that never come.
    std::string seen = page.takeBuffered();
    while (seen.size() < 4) {
      char piece[64];
      seen.append(piece, page.socket().read_some(boost::asio::buffer(piece)));
    }
    EXPECT_EQ(seen, "ping");
    gateway.kill();
    // After the 101 there is no status left to send, so closing the connection is the only way to
    // tell the page.
    EXPECT_TRUE(page.closedByServer());
  }
  {
    SCOPED_TRACE("a download into the Downloads folder");
    DyingGateway gateway;
    BridgeClient client{{{"-server", gateway.url()}, {}}};
    // The request is answered only when the download ends, so it waits on another thread while
    // this one kills the gateway.
    auto reply = std::async(std::launch::async, [&] {
      return client.post("/api/local/download-url", R"({"url":"/api/v1/dl/big.bin"})");
    });
    ASSERT_TRUE(gateway.waitFor("download started"));
    gateway.kill();
    ASSERT_EQ(reply.wait_for(30s), std::future_status::ready);
    const auto answer = reply.get();
    // 500 once part of the body was copied, 502 if the gateway died before the first byte came.
    EXPECT_TRUE(answer.result_int() == 500 || answer.result_int() == 502) << answer.body();
    EXPECT_FALSE(replyObject(answer).at("error").as_string().empty());
    // The part already received went with the temporary file; nothing looks complete.
    EXPECT_EQ(namesIn(client.downloads()), std::vector<std::string>{});
  }
}

// A small file system of its own, mounted over a fresh folder for as long as the object lives.
class SmallDisk {
 public:
  SmallDisk() {
    path_ = folder_.path() / "disk";
    fs::create_directories(path_);
    // Mounting needs privileges a test run may lack, so a failure is remembered instead of thrown
    // and the test can skip itself.
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallDisk() {
    // This runs before folder_ is destroyed, so the mount is off the path by then. MNT_DETACH
    // unmounts even while something still has a file open there.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return path_; }
  // A remount ignores the source and the file system type, hence the null pointers.
  bool makeReadOnly() { return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m") == 0; }

 private:
  TempDir folder_;
  fs::path path_;
  bool mounted_ = false;
};

// Builds one chunk of an upload. Offset 0 sends append as false and starts the file; a later
// chunk, say at 262144, sends true and continues it.
std::string chunkBody(const char* pathKey, const std::string& path, std::string_view bytes, std::size_t offset) {
  return jsonBody({{pathKey, path}, {"content_b64", base64::encode(bytes)}, {"offset", offset}, {"append", offset > 0}});
}

TEST(DiskFaults, AFullDiskFailsTheChunkThatDoesNotFitAndKeepsTheOnesBefore) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  BridgeClient client{{{}, {{"HOME", disk.path().string()}}}};
  const std::string content = randomBytes(2 << 20, 7);  // twice the disk
  // 256 KiB, so the content is eight chunks and the disk has room for four at most. The loop stops
  // at the fifth chunk or earlier.
  constexpr std::size_t kChunk = 256 << 10;
  struct Case {
    const char* name;
    const char* endpoint;
    // The endpoints take the same chunks but name the target differently: "path" for a write,
    // "filename" for a saved download.
    const char* pathKey;
    std::string path;
    fs::path file;
  };
  const Case cases[] = {
      {"bridge write", "/api/local/write", "path", "~/written.bin", disk.path() / "written.bin"},
      {"save-download", "/api/local/save-download", "filename", "saved.bin", disk.path() / "Downloads/saved.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t acknowledged = 0;
    Reply failed;
    for (std::size_t offset = 0; offset < content.size(); offset += kChunk) {
      auto reply = client.post(c.endpoint, chunkBody(c.pathKey, c.path, std::string_view(content).substr(offset, kChunk), offset));
      if (reply.result_int() != 200) {
        failed = std::move(reply);
        break;
      }
      // The content is an exact multiple of the chunk size, so this never runs past its end.
      acknowledged = offset + kChunk;
    }
    // If even the first chunk failed, the comparison below would match two empty prefixes and
    // prove nothing.
    ASSERT_GT(acknowledged, 0u);
    EXPECT_EQ(failed.result_int(), 500) << failed.body();
    EXPECT_NE(failed.body().find("no space left on device"), std::string::npos) << failed.body();
    const std::string onDisk = fileContent(c.file);
    // The failed chunk may have left some bytes behind, so the file may be longer. Only the part
    // answered with 200 is promised and compared.
    ASSERT_GE(onDisk.size(), acknowledged);
    EXPECT_EQ(sha256Hex(std::string_view(onDisk).substr(0, acknowledged)),
              sha256Hex(std::string_view(content).substr(0, acknowledged)));
    fs::remove(c.file);  // room for the next case
  }
}

TEST(DiskFaults, AReadOnlyFolderRefusesEveryChangeWithAnError) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  fs::create_directories(disk.path() / "Downloads");
  // The temporary stream closes at the end of this statement. A file still open for writing would
  // make the read-only remount fail as busy.
  std::ofstream(disk.path() / "kept.txt") << "kept";
  if (!disk.makeReadOnly()) GTEST_SKIP() << "remounting read-only is not permitted here";
  // The gateway delivers a complete five-byte body, so in the download-url case only the disk can
  // be the cause of the error.
  ScriptedGateway gateway(ScriptedGateway::answerRaw("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nbytes"));
  BridgeClient client{{{"-server", gateway.url()}, {{"HOME", disk.path().string()}}}};
  struct Case {
    const char* name;
    const char* endpoint;
    std::string body;
  };
  // The rows can share one disk because each change is refused, and "~/kept.txt" is still there
  // for the row after it.
  const Case cases[] = {
      {"write", "/api/local/write", chunkBody("path", "~/new.txt", "x", 0)},
      {"overwrite", "/api/local/write", chunkBody("path", "~/kept.txt", "x", 0)},
      {"mkdir", "/api/local/mkdir", R"({"path":"~/folder"})"},
      {"rename", "/api/local/rename", R"({"path":"~/kept.txt","name":"renamed.txt"})"},
      {"delete", "/api/local/delete", R"({"path":"~/kept.txt"})"},
      {"save-download", "/api/local/save-download", chunkBody("filename", "saved.bin", "x", 0)},
      {"download-url", "/api/local/download-url", R"({"url":"/file.bin"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = client.post(c.endpoint, c.body);
    EXPECT_EQ(reply.result_int(), 500) << reply.body();
    EXPECT_NE(replyObject(reply).at("error").as_string().find("read-only file system"), std::string::npos)
        << reply.body();
  }
  // The refused overwrite must not have emptied the file first, and the folders must hold no
  // temporary file from the failed saves.
  EXPECT_EQ(fileContent(disk.path() / "kept.txt"), "kept");
  EXPECT_EQ(namesIn(disk.path()), (std::vector<std::string>{"Downloads", "kept.txt"}));
  EXPECT_EQ(namesIn(disk.path() / "Downloads"), std::vector<std::string>{});
}

TEST(DiskFaults, AFileGoneBetweenListingAndReadingIsAClearError) {
  BridgeClient client;
  std::ofstream(client.home() / "brief.txt") << "here a moment";
  const auto listed = client.get("/api/local/list?path=~");
  // Proves the file was visible to the client before it goes, so the error below comes from its
  // removal and not from a wrong path.
  ASSERT_NE(listed.body().find("brief.txt"), std::string::npos);
  fs::remove(client.home() / "brief.txt");
  // Reading the whole file and reading a range must report the missing file in the same way.
  for (const char* query : {"", "&offset=0&length=100"}) {
    SCOPED_TRACE(query);
    const auto reply = client.get(std::string("/api/local/read?path=~/brief.txt") + query);
    EXPECT_EQ(reply.result_int(), 400);
    EXPECT_NE(replyObject(reply).at("error").as_string().find("no such file or directory"), std::string::npos);
  }
}

TEST(ClipboardFaults, AHangingToolCostsItsRequestABoundedWaitAndNobodyElse) {
  BridgeClient client{{{}, {{"WAYLAND_DISPLAY", "wayland-stand-in"}}}};
  for (const char* tool : {"wl-paste", "wl-copy"}) {
    const fs::path stand = client.bin() / tool;
    // With exec, sleep takes the place of the shell, so killing the started process ends the sleep
    // too and leaves no child behind. Ten minutes is far beyond every limit checked below.
    std::ofstream(stand) << "#!/bin/sh\nexec sleep 600\n";
    fs::permissions(stand, fs::perms::owner_all);
  }
  std::ofstream(client.home() / "a.txt") << "a";
  struct Case {
    const char* name;
    const char* method;
    std::string body;
    const char* tool;
  };
  const Case cases[] = {
      {"reading the list", "GET", "", "wl-paste"},
      {"setting a file", "POST", R"({"path":"~/a.txt"})", "wl-copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = Clock::now();
    // The lambda refers to c and client, which is fine because the future is waited for before
    // this round of the loop ends.
    auto hanging = std::async(std::launch::async, [&] { return client.call(c.method, "/api/local/clipboard-files", c.body); });
    // Others are served while the tool hangs.
    for (int i = 0; i < 5; ++i) {
      const auto asked = Clock::now();
      EXPECT_EQ(client.get("/api/local/info").result_int(), 200);
      // If requests were served one at a time, this one would have to wait until the hanging tool
      // was given up.
      EXPECT_LT(Clock::now() - asked, 2s);
    }
    // This wait only keeps the test from hanging; the tighter limit is the 15 seconds at the end,
    // counted from before the request was sent.
    ASSERT_EQ(hanging.wait_for(20s), std::future_status::ready);
    const auto reply = hanging.get();
    EXPECT_EQ(reply.result_int(), 500) << reply.body();
    EXPECT_NE(replyObject(reply).at("error").as_string().find(c.tool), std::string::npos) << reply.body();
    EXPECT_LT(Clock::now() - started, 15s);
  }
}

}  // namespace
}  // namespace orva::test
