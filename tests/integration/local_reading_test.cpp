// Info, listing and reading over the real program, on a temporary home folder.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <regex>

#include "http_client.hpp"
#include "running_client.hpp"
#include "temp_dir.hpp"

namespace orva::test {
namespace {

// Turns a std::string into a JSON string value, so that expectations compare one JSON value with
// another.
boost::json::value jv(const std::string& text) { return boost::json::value(text); }

// Returned by value, so the object outlives the parsed temporary. Text that is not JSON makes
// parse throw, which fails the calling test.
boost::json::object jsonOf(const Reply& reply) { return boost::json::parse(reply.body()).as_object(); }

// Escapes each byte outside the kept set as a percent sign and two hex digits: a space becomes
// %20. The slash is kept, so a whole path can be passed in one go.
std::string urlEscape(const std::string& text) {
  std::string out;
  // The bytes must be unsigned: a negative char is not a valid argument to isalnum, and %02X would
  // print it with more than two digits.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the closing NUL.
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

class LocalReading : public ::testing::Test {
 protected:
  // Runs before each test, so each gets its own home folder and its own program. The files are in
  // place before the program starts.
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    home_->write("b.txt", "bee");
    home_->write("A.txt", "a");
    home_->write("c/inner.txt", "");
    std::filesystem::create_directories(home_->path() / "empty");
    home_->write("fish & chips.txt", "x");
    // A little less than two chunks of 524288 bytes, so the second chunk comes out short and
    // reaches the end.
    home_->write("million.bin", std::string(1000000, 'm'));
    home_->write("empty.bin", "");
    std::filesystem::create_symlink(home_->path() / "c", home_->path() / "link-to-c");
    client_ = std::make_unique<RunningClient>(ClientOptions{{}, home_->str(), {}});
  }
  // The target is sent as given; callers escape the characters that need it.
  Reply get(const std::string& target) { return send(client_->port(), {"GET", target}); }
  std::string home() const { return home_->str(); }

  std::unique_ptr<TempDir> home_;
  // Declared after home_ so that it is destroyed first, while the home folder still exists.
  std::unique_ptr<RunningClient> client_;
};

TEST_F(LocalReading, InfoAnswersTheNineKeysToAnyMethod) {
  for (const char* method : {"GET", "POST", "DELETE"}) {
    SCOPED_TRACE(method);
    auto reply = send(client_->port(), {method, "/api/local/info", {}, "ignored"});
    ASSERT_EQ(reply.result_int(), 200);
    EXPECT_EQ(reply[http::field::content_type], "application/json");
    ASSERT_EQ(reply.body().back(), '\n');
    auto info = jsonOf(reply);
    // Counted before the lookups below, because operator[] adds a null entry for a key that is not
    // there.
    EXPECT_EQ(info.size(), 9u);
    EXPECT_EQ(info["native_client"], true);
    EXPECT_EQ(info["is_native_client"], true);
    EXPECT_EQ(info["os"], "linux");
    EXPECT_EQ(info["platform"], "linux");
    EXPECT_EQ(info["arch"], "amd64");
    EXPECT_EQ(info["home_dir"], jv(home()));
    EXPECT_EQ(info["downloads_dir"], jv(home() + "/Downloads"));
    EXPECT_FALSE(info["hostname"].as_string().empty());
    // Keys are written in byte order.
    EXPECT_TRUE(reply.body().starts_with(R"({"arch":)"));
  }
}

TEST_F(LocalReading, ListingSortsByteWiseAndDescribesEntries) {
  // A missing path and an empty one both mean the home folder, like "~".
  for (const std::string target : {"/api/local/list?path=~", "/api/local/list", "/api/local/list?path="}) {
    SCOPED_TRACE(target);
    auto reply = get(target);
    ASSERT_EQ(reply.result_int(), 200);
    auto listing = jsonOf(reply);
    EXPECT_EQ(listing["current_path"], jv(home()));
    EXPECT_EQ(listing["parent_path"], jv(home_->path().parent_path().string()));
    std::vector<std::string> names;
    for (const auto& entry : listing["entries"].as_array()) names.emplace_back(entry.at("name").as_string());
    // Folders are not grouped ahead of files, and a name sorts before a longer one that begins
    // with it: "empty", then "empty.bin".
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "c", "empty", "empty.bin", "fish & chips.txt",
                                               "link-to-c", "million.bin"}));
  }
  // Copies the array out of the temporary object. The indexes used below follow the sorted order
  // above: 1 is b.txt, 2 is c and 6 is link-to-c.
  auto entries = jsonOf(get("/api/local/list?path=~"))["entries"].as_array();
  const auto& b = entries[1].as_object();
  EXPECT_EQ(b.at("path"), jv(home() + "/b.txt"));
  EXPECT_EQ(b.at("is_dir"), false);
  EXPECT_EQ(b.at("size"), 3);
  // Accepts a date and time with up to nine fractional digits, ending in Z or a numeric offset, so
  // the test does not depend on the machine's time zone.
  EXPECT_TRUE(std::regex_match(std::string(b.at("modified_at").as_string()),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d))")));
  EXPECT_EQ(entries[2].at("is_dir"), true);
  EXPECT_EQ(entries[6].at("is_dir"), false);  // a link is listed as itself, not its target
  // Field order of an entry, and "&" escaped inside JSON text.
  auto raw = get("/api/local/list?path=~").body();
  // Checked on the raw text, since parsing would lose both the field order and the escape.
  EXPECT_NE(raw.find(R"({"name":"A.txt","path":")"), std::string::npos);
  EXPECT_NE(raw.find(R"("name":"fish \u0026 chips.txt")"), std::string::npos);
}

TEST_F(LocalReading, ListingEdgeCases) {
  auto empty = get("/api/local/list?path=" + urlEscape(home() + "/empty"));
  ASSERT_EQ(empty.result_int(), 200);
  // An empty folder is listed as null, not as an empty array.
  EXPECT_TRUE(jsonOf(empty)["entries"].is_null());

  auto root = jsonOf(get("/api/local/list?path=/"));
  // The root is its own parent.
  EXPECT_EQ(root["parent_path"], "/");

  // A file and a missing path fail alike: the body is JSON although its type is text/plain, and
  // the message holds the unescaped path.
  for (const std::string path : {home() + "/b.txt", home() + "/missing"}) {
    SCOPED_TRACE(path);
    auto failed = get("/api/local/list?path=" + urlEscape(path));
    EXPECT_EQ(failed.result_int(), 400);
    EXPECT_EQ(failed[http::field::content_type], "text/plain; charset=utf-8");
    auto error = std::string(jsonOf(failed)["error"].as_string());
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

TEST_F(LocalReading, ChunkedAndWholeReads) {
  struct Case {
    const char* name;
    std::string query;
    std::int64_t readBytes;
    bool eof;
    std::int64_t offsetEcho;
  };
  // The file has 1000000 bytes, so the second chunk holds 1000000 - 524288 = 475712 and sets eof.
  // A length of 0 or above 4 MiB falls back to 524288, and so does an unreadable one, since it
  // counts as 0. A negative offset is echoed as sent, although reading starts at 0.
  const Case cases[] = {
      {"first half-mebibyte", "offset=0&length=524288", 524288, false, 0},
      {"the rest", "offset=524288&length=524288", 1000000 - 524288, true, 524288},
      {"length 0 means 512 KiB", "offset=0&length=0", 524288, false, 0},
      {"above 4 MiB means 512 KiB", "offset=0&length=5000000", 524288, false, 0},
      {"only an offset", "offset=10", 524288, false, 10},
      {"negative offset reads from the start", "offset=-5&length=100", 100, false, -5},
      {"past the end", "offset=2000000&length=10", 0, true, 2000000},
      {"garbage numbers count as zero", "offset=x&length=y", 524288, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = get("/api/local/read?path=~/million.bin&" + c.query);
    ASSERT_EQ(reply.result_int(), 200) << reply.body();
    auto chunk = jsonOf(reply);
    EXPECT_EQ(chunk.size(), 9u);
    EXPECT_EQ(chunk["read_bytes"], c.readBytes);
    EXPECT_EQ(chunk["chunk_length"], c.readBytes);
    EXPECT_EQ(chunk["eof"], c.eof);
    EXPECT_EQ(chunk["offset"], c.offsetEcho);
    EXPECT_EQ(chunk["total_size"], 1000000);
    EXPECT_EQ(chunk["size"], 1000000);
    EXPECT_EQ(chunk["filename"], "million.bin");
    EXPECT_EQ(chunk["path"], jv(home() + "/million.bin"));
    // Base64 writes four characters for each group of three bytes, the last group padded: 100
    // bytes make 34 groups and 136 characters, and 0 bytes make none.
    EXPECT_EQ(chunk["content_b64"].as_string().size(), static_cast<std::size_t>(4 * ((c.readBytes + 2) / 3)));
  }

  auto emptyChunk = jsonOf(get("/api/local/read?path=~/empty.bin&offset=0&length=524288"));
  EXPECT_EQ(emptyChunk["read_bytes"], 0);
  EXPECT_EQ(emptyChunk["content_b64"], "");
  EXPECT_EQ(emptyChunk["eof"], true);

  // With neither offset nor length the file is read whole and the reply has six keys instead of
  // nine. The escaped spaces around the path are trimmed before "~" is expanded.
  auto whole = jsonOf(get("/api/local/read?path=%20~/b.txt%20"));
  EXPECT_EQ(whole.size(), 6u);
  EXPECT_EQ(whole["content_b64"], "YmVl");
  EXPECT_EQ(whole["size"], 3);
  EXPECT_EQ(whole["eof"], true);
}

TEST_F(LocalReading, ReadFailures) {
  auto folder = get("/api/local/read?path=~/c");
  EXPECT_EQ(folder.result_int(), 400);
  EXPECT_EQ(folder.body(), R"({"error":"cannot read a directory"})" "\n");
  auto missing = get("/api/local/read?path=~/nope.txt&offset=0");
  EXPECT_EQ(missing.result_int(), 400);
  // The message names the expanded path, not the "~" that was sent.
  EXPECT_EQ(jsonOf(missing)["error"], jv("stat " + home() + "/nope.txt: no such file or directory"));
}

}  // namespace
}  // namespace orva::test
