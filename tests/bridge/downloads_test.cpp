// save-download and download-url over the real program: the file-name rule, chunked saves,
// and downloads from a scripted server that streams, refuses, breaks off or stalls.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "bridge_client.hpp"
#include "content_checks.hpp"
#include "file_contents.hpp"
#include "core/base64.hpp"
#include "scripted_gateway.hpp"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Reads the kernel's high-water mark of resident memory for a process, in KiB, from its Linux
// status file. The six characters of "VmHWM:" are cut off; stol then skips the blanks and stops at
// the unit. The result is -1 when the file or the line cannot be read.
long peakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// The defaults describe a whole-file save: offset 0 without append. A later chunk passes the
// number of bytes already saved and append set to true.
std::string saveBody(const std::string& filename, std::string_view bytes, std::int64_t offset = 0, bool append = false) {
  return jsonBody({{"filename", filename}, {"content_b64", base64::encode(bytes)}, {"offset", offset}, {"append", append}});
}

// Backslashes separate elements here just as slashes do, so "C:\Windows\z.dll" is cut down to
// "z.dll" without any special treatment of the drive.
TEST(SaveDownload, KeepsOnlyTheLastElementOfTheName) {
  BridgeClient client;
  const fs::path downloads = client.downloads();
  ASSERT_FALSE(fs::exists(downloads));
  struct Case {
    const char* name;
    std::string filename;
    std::string saved;
  };
  // The five names left after cutting are all different, so no case can hide behind a file that an
  // earlier one saved. In the last case the line feed and the tab each become one underscore.
  const std::vector<Case> cases = {
      {"backslash traversal", "..\\..\\x.txt", "x.txt"},
      {"slash traversal", "../../y.txt", "y.txt"},
      {"absolute", "/etc/cron.d/job", "job"},
      {"drive prefix", "C:\\Windows\\z.dll", "z.dll"},
      {"control characters", "a\nb\tc.txt", "a_b_c.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = client.post("/api/local/save-download", saveBody(c.filename, "data"));
    ASSERT_EQ(reply.result_int(), 200) << reply.body();
    const auto json = replyObject(reply);
    EXPECT_EQ(json.at("path").as_string(), (downloads / c.saved).string());
    EXPECT_EQ(json.at("saved_path").as_string(), (downloads / c.saved).string());
    // The size counts decoded bytes: "data" is 4, although its base64 text has 8 characters.
    EXPECT_EQ(json.at("size").as_int64(), 4);
    EXPECT_EQ(fileContent(downloads / c.saved), "data");
  }
  EXPECT_EQ(namesIn(downloads), (std::vector<std::string>{"a_b_c.txt", "job", "x.txt", "y.txt", "z.dll"}));
  // A name that climbed one level would land in the home folder, so that folder may hold nothing
  // but Downloads.
  EXPECT_EQ(namesIn(client.home()), std::vector<std::string>{"Downloads"});
}

// Each body is wrong in one respect, and the expected error tells whether the name or the content
// was turned down. The JSON list is well-formed JSON, but not an object.
TEST(SaveDownload, RefusesBeforeTouchingTheDisk) {
  BridgeClient client;
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty name", saveBody("", "x"), "invalid request"},
      {"no name", R"({"content_b64":"eA=="})", "invalid request"},
      {"not JSON", "filename=x", "invalid request"},
      {"JSON list", R"(["x"])", "invalid request"},
      {"bad base64", R"({"filename":"x.txt","content_b64":"eA*="})", "invalid base64"},
      {"the folder itself", saveBody(".", "x"), "invalid request"},
      {"the parent", saveBody("..", "x"), "invalid request"},
      {"trailing separator", saveBody("sub/", "x"), "invalid request"},
      {"separators only", saveBody("\\/", "x"), "invalid request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = client.post("/api/local/save-download", c.body);
    EXPECT_EQ(reply.result_int(), 400);
    EXPECT_EQ(replyObject(reply).at("error").as_string(), c.error);
  }
  // Checked once after the whole table: none of the refusals may even create the Downloads folder.
  EXPECT_FALSE(fs::exists(client.downloads()));
  // The body would be acceptable in a POST, so the method alone causes the 405.
  for (const char* method : {"GET", "PUT"}) {
    const auto reply = client.call(method, "/api/local/save-download", saveBody("x", "x"));
    EXPECT_EQ(reply.result_int(), 405);
    EXPECT_EQ(reply.body(), "");
  }
}

TEST(SaveDownload, ChunksAssembleAndAFirstChunkStartsOver) {
  BridgeClient client;
  const fs::path file = client.downloads() / "log.txt";
  ASSERT_EQ(client.post("/api/local/save-download", saveBody("log.txt", "first-")).result_int(), 200);
  // Offset 6 is the length of "first-", which is where the second chunk has to begin.
  ASSERT_EQ(client.post("/api/local/save-download", saveBody("log.txt", "second", 6, true)).result_int(), 200);
  EXPECT_EQ(fileContent(file), "first-second");
  // Without append the file starts over. "again" is shorter than the 12 bytes already there, so a
  // save that failed to truncate would leave a visible tail.
  ASSERT_EQ(client.post("/api/local/save-download", saveBody("log.txt", "again")).result_int(), 200);
  EXPECT_EQ(fileContent(file), "again");

  // An existing file of the same name is replaced.
  std::ofstream(client.downloads() / "old.bin") << std::string(5000, 'o');
  ASSERT_EQ(client.post("/api/local/save-download", saveBody("old.bin", "new")).result_int(), 200);
  EXPECT_EQ(fileContent(client.downloads() / "old.bin"), "new");

  // A folder of that name cannot be opened as a file.
  fs::create_directories(client.downloads() / "taken");
  // The error has to name the file that could not be opened, so its text is searched for "taken".
  const auto reply = client.post("/api/local/save-download", saveBody("taken", "x"));
  EXPECT_EQ(reply.result_int(), 500);
  EXPECT_NE(std::string(replyObject(reply).at("error").as_string()).find("taken"), std::string::npos);
  // Neither the finished chunks nor the failed open may leave a file open.
  EXPECT_EQ(client.openFilesUnder(client.home()), std::vector<std::string>{});
}

// A stand-in gateway for download-url. Paths:
//   /dl/<name>?bytes=N   200 with N pseudo-random bytes, chunked, in 64 KiB pieces
//   /api/v1/download/<name>  the same with 1234 bytes
//   /missing             404
//   /broken              200 announcing 1,000,000 bytes, then closing after 300,000
//   /slow                200 announcing 200,000 bytes; half, then the rest once released
//   /moved               302 to /dl/moved.bin?bytes=10
class DownloadServer {
 public:
  DownloadServer()
      : server_([this](GatewaySide& side) { answer(side, std::string(side.head().target())); }) {}

  std::string url() const { return server_.url(); }
  // What was asked for (the server answers the health probe at start-up itself).
  std::vector<std::string> targets() {
    std::vector<std::string> asked;
    for (const auto& request : server_.received()) asked.push_back(request.target);
    return asked;
  }
  static std::string bodyFor(std::size_t bytes) { return randomBytes(bytes, 42); }

  // These two promises form the handshake for /slow: the server sets the first after half the
  // body, then waits for the test to set the second. A promise can be set only once, so each
  // server object can serve /slow a single time.
  std::promise<void> slowHalfSent;
  std::promise<void> releaseSlow;

 private:
  void answer(GatewaySide& side, const std::string& target) {
    if (target.starts_with("/dl/") || target.starts_with("/api/v1/download/")) {
      const auto query = target.find("bytes=");
      const std::size_t bytes = query == std::string::npos ? 1234 : std::stoul(target.substr(query + 6));
      const std::string body = bodyFor(bytes);
      side.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
      for (std::size_t at = 0; at < body.size(); at += 65536) {
        const auto piece = std::string_view(body).substr(at, 65536);
        std::ostringstream size;
        size << std::hex << piece.size() << "\r\n";
        if (!side.write(size.str()) || !side.write(piece) || !side.write("\r\n"))
          return;
      }
      side.write("0\r\n\r\n");
    } else if (target == "/missing") {
      side.write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
    } else if (target == "/broken") {
      side.write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n");
      side.write(std::string(300000, 'b'));
    } else if (target == "/slow") {
      side.write("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\nConnection: close\r\n\r\n");
      side.write(std::string(100000, 's'));
      slowHalfSent.set_value();
      releaseSlow.get_future().wait();
      side.write(std::string(100000, 's'));
    } else if (target == "/moved") {
      side.write("HTTP/1.1 302 Found\r\nLocation: /dl/moved.bin?bytes=10\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
  }

  ScriptedGateway server_;
};

// Gives each test its own gateway and its own program. The gateway is declared first because the
// client's start-up arguments need its address, and it also outlives the client.
class DownloadURL : public ::testing::Test {
 protected:
  DownloadServer gateway;
  BridgeClient client{{{"-server", gateway.url()}, {}}};

  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a different
  // gateway.
  void SetUp() override { ASSERT_EQ(client.gateway(), gateway.url()) << "the program adopted another gateway"; }

  // The status check is not fatal: the reply is still parsed and returned, so the caller's own
  // checks report as well.
  boost::json::object download(const std::string& body, int expectedStatus) {
    const auto reply = client.post("/api/local/download-url", body);
    EXPECT_EQ(reply.result_int(), expectedStatus) << reply.body();
    return replyObject(reply);
  }
};

TEST_F(DownloadURL, AGatewayPathIsFetchedFromTheGatewayAndSaved) {
  const auto json = download(R"({"url":"/dl/pkg.exe?bytes=300000"})", 200);
  // The name is the URL's last element as sent, query included; on POSIX "?" is allowed.
  const fs::path saved = client.downloads() / "pkg.exe?bytes=300000";
  EXPECT_EQ(json.at("path").as_string(), saved.string());
  EXPECT_EQ(json.at("saved_path").as_string(), saved.string());
  EXPECT_EQ(json.at("size").as_int64(), 300000);
  EXPECT_EQ(fileContent(saved), DownloadServer::bodyFor(300000));
  // Checked before the later downloads add to the list: one request was made, with its query
  // intact.
  EXPECT_EQ(gateway.targets(), std::vector<std::string>{"/dl/pkg.exe?bytes=300000"});


  // Without a name, the URL's last element.
  EXPECT_EQ(download(R"({"url":"/api/v1/download/setup.msi"})", 200).at("path").as_string(),
            (client.downloads() / "setup.msi").string());
  EXPECT_EQ(fileContent(client.downloads() / "setup.msi"), DownloadServer::bodyFor(1234));

  // A name of its own; an absolute URL is used as it is; redirects are followed.
  download(jsonBody({{"url", gateway.url() + "/dl/x?bytes=5"}, {"filename", "..\\named.msi"}}), 200);
  // The given filename wins over the URL's "x?bytes=5" and goes through the same cutting as in
  // save-download.
  EXPECT_EQ(fileContent(client.downloads() / "named.msi"), DownloadServer::bodyFor(5));
  // Size 10 can only come from the redirect's target, as the 302 itself has an empty body.
  EXPECT_EQ(download(R"({"url":"/moved","filename":"moved.bin"})", 200).at("size").as_int64(), 10);
  EXPECT_EQ(namesIn(client.downloads()), (std::vector<std::string>{"moved.bin", "named.msi", "pkg.exe?bytes=300000", "setup.msi"}));
}

// The peak never falls, so even a brief spike during the download would show. Only the program's
// process is measured; the server builds its copy of the body in the test process.
TEST_F(DownloadURL, TheBodyIsStreamedToDiskNotHeld) {
  // 192 MiB is 201326592 bytes, the number written out in the URL below. The two must change
  // together.
  constexpr std::size_t kBytes = 192u << 20;
  const long before = peakResidentKiB(client.pid());
  const auto json = download(R"({"url":"/dl/big.bin?bytes=201326592","filename":"big.bin"})", 200);
  EXPECT_EQ(json.at("size").as_int64(), static_cast<std::int64_t>(kBytes));
  const long grown = peakResidentKiB(client.pid()) - before;
  // The limit of 32 MiB is a sixth of the body, so holding the whole body in memory would exceed
  // it by far.
  EXPECT_LT(grown, 32 * 1024) << "peak resident size grew by " << grown << " KiB";
  // Comparing digests means that a mismatch prints two short strings instead of 192 MiB.
  EXPECT_EQ(sha256OfFile(client.downloads() / "big.bin"), sha256Hex(DownloadServer::bodyFor(kBytes)));
}

TEST_F(DownloadURL, ARefusalIsABadGatewayAndLeavesNoFile) {
  struct Case {
    const char* name;
    std::string body;
  };
  // Lives until the end of the test, so it outlasts the loop that uses its address.
  const RefusingPort nobody;
  const std::vector<Case> cases = {
      {"404", R"({"url":"/missing"})"},
      {"nobody listening", jsonBody({{"url", nobody.url() + "/x.bin"}})},
      {"not a web address", R"({"url":"file:///etc/passwd"})"},
      {"no scheme", R"({"url":"127.0.0.1/x.bin"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(download(c.body, 502).at("error").as_string(), "download failed from gateway");
  }
  // This covers partial and temporary files too, whatever their names.
  EXPECT_EQ(namesIn(client.downloads()), std::vector<std::string>{});
  EXPECT_EQ(client.openFilesUnder(client.home()), std::vector<std::string>{});
}

// The status was 200, so the failure shows only when the body ends 700,000 bytes early. It is
// reported as 500, unlike the 502 for a refusal. The URL's last element matches the existing file,
// so writing straight to the final name would destroy the old copy.
TEST_F(DownloadURL, ABodyThatBreaksOffLeavesTheOldFileAlone) {
  fs::create_directories(client.downloads());
  std::ofstream(client.downloads() / "broken") << "the good old copy";
  const auto json = download(R"({"url":"/broken"})", 500);
  EXPECT_FALSE(std::string(json.at("error").as_string()).empty());
  EXPECT_EQ(fileContent(client.downloads() / "broken"), "the good old copy");
  EXPECT_EQ(namesIn(client.downloads()), std::vector<std::string>{"broken"});
  EXPECT_EQ(client.openFilesUnder(client.home()), std::vector<std::string>{});
}

TEST_F(DownloadURL, ASlowDownloadAppearsOnlyWhenCompleteAndBlocksNobody) {
  auto halfSent = gateway.slowHalfSent.get_future();
  // launch::async is needed: a deferred call would not start before get(), and the wait for the
  // first half would never end.
  auto pending = std::async(std::launch::async, [&] { return client.post("/api/local/download-url", R"({"url":"/slow"})"); });
  halfSent.wait();
  // Meanwhile: the final name is not there yet, and other requests are served.
  EXPECT_FALSE(fs::exists(client.downloads() / "slow"));
  EXPECT_EQ(client.get("/api/local/info").result_int(), 200);
  // Must come before get(): the server holds back the second half until then, so the reply could
  // not arrive.
  gateway.releaseSlow.set_value();
  const auto reply = pending.get();
  ASSERT_EQ(reply.result_int(), 200) << reply.body();
  EXPECT_EQ(replyObject(reply).at("size").as_int64(), 200000);
  EXPECT_EQ(fileContent(client.downloads() / "slow"), std::string(200000, 's'));
  EXPECT_EQ(namesIn(client.downloads()), std::vector<std::string>{"slow"});
}

// An unusable URL gives "invalid url", while a name that cannot be saved gives "invalid request".
// In the last case the URL itself could be fetched, so only the filename is at fault.
TEST_F(DownloadURL, BadRequestsFetchNothing) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty url", R"({"url":""})", "invalid url"},
      {"no url", R"({"filename":"x"})", "invalid url"},
      {"not JSON", "url=/dl/x", "invalid url"},
      {"url names no file", R"({"url":"/dl/"})", "invalid request"},
      {"filename names the parent", R"({"url":"/dl/a?bytes=1","filename":".."})", "invalid request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(download(c.body, 400).at("error").as_string(), c.error);
  }
  for (const char* method : {"GET", "PUT"}) {
    const auto reply = client.call(method, "/api/local/download-url", R"({"url":"/dl/a?bytes=1"})");
    EXPECT_EQ(reply.result_int(), 405);
    EXPECT_EQ(reply.body(), "");
  }
  // The empty list shows that the checks come before any request to the gateway, even where the
  // URL was usable.
  EXPECT_EQ(gateway.targets(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(client.downloads()));
}

}  // namespace
}  // namespace orva::test
