// write, mkdir and delete over the real program: positioning and truncation, integrity of
// large chunked files, concurrency, and that failures leave the disk and the descriptors
// as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include "bridge_client.hpp"
#include "content_checks.hpp"
#include "core/base64.hpp"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using boost::json::object;

// A file that cannot be opened comes back as an empty string, without an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates missing parents and replaces old content. The temporary stream is destroyed at the end
// of the statement, so the bytes have left its buffer before the next request is sent.
void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The mask can be read only by setting it, so it is zero for a moment and then restored. It
// belongs to the whole process: files created by another thread in between would get unmasked
// modes.
mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Builds the JSON body of a write request. The bytes travel as base64, so any binary content fits
// into the JSON text.
std::string writeBody(const std::string& path, std::string_view bytes, std::int64_t offset, bool append) {
  return jsonBody({{"path", path}, {"content_b64", base64::encode(bytes)}, {"offset", offset}, {"append", append}});
}

// GoogleTest constructs the fixture anew for each test, so each test has a client of its own.
class Writing : public ::testing::Test {
 protected:
  BridgeClient client;
  fs::path home() const { return client.home(); }
};

// One row of the table below: the state before, the request and the state after. The path is
// filled in late because it depends on the client's home folder and the row's number.
struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // file content before the request; nullopt: no file
  std::string body;                   // request body; "@" stands for the file's path
  std::string after;                  // file content afterwards
};

// Pins down how offset and append combine. Exactly offset 0 without append truncates; a negative
// offset starts at 0 but keeps the tail, so "ab" over "0123456789" gives "ab23456789". Append
// counts only when the offset is not positive: "ab" at offset 3 gives "012ab56789" with or without
// it.
TEST_F(Writing, PositionsAndTruncatesAsAsked) {
  // Far longer than the ten bytes that replace it, so a missing truncation shows in the
  // comparison.
  const std::string oneMiB(1 << 20, 'm');
  const std::vector<WriteCase> cases = {
      {"new file", std::nullopt, writeBody("@", "hello", 0, false), "hello"},
      {"offset 0 without append truncates", oneMiB, writeBody("@", "0123456789", 0, false), "0123456789"},
      {"append at the end", "abc", writeBody("@", "def", 0, true), "abcdef"},
      {"offset inside keeps the rest", "0123456789", writeBody("@", "ab", 3, false), "012ab56789"},
      {"offset wins over append", "0123456789", writeBody("@", "ab", 3, true), "012ab56789"},
      {"negative offset overwrites from the start", "0123456789", writeBody("@", "ab", -5, false), "ab23456789"},
      {"negative offset with append appends", "abc", writeBody("@", "d", -1, true), "abcd"},
      {"empty content empties", "old", writeBody("@", "", 0, false), ""},
      {"empty content creates", std::nullopt, writeBody("@", "", 0, false), ""},
      {"empty content with append keeps", "old", writeBody("@", "", 0, true), "old"},
      {"keys ignore letter case", "x", R"({"PATH":"@","Content_B64":"aGVsbG8="})", "hello"},
      {"line breaks in base64", std::nullopt, R"({"path":"@","content_b64":"aGVs\r\nbG8=\n"})", "hello"},
      {"text after the object is ignored", std::nullopt, R"({"path":"@","content_b64":"aGk="} trailing)", "hi"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per row keeps the rows apart. Rows without earlier content leave it missing, so the
    // write has to create it as well.
    const fs::path file = home() / ("case" + std::to_string(n++)) / "f.bin";
    if (c.before) writeFile(file, *c.before);
    std::string body = c.body;
    // Replaces the first "@" only, which is enough: the base64 alphabet has no such character, so
    // the content cannot be hit.
    body.replace(body.find('@'), 1, file.string());
    const auto reply = client.post("/api/local/write", body);
    // Stops the test on a bad status, since the lines below expect the fields of a successful
    // reply.
    ASSERT_EQ(reply.result_int(), 200) << reply.body();
    const auto json = replyObject(reply);
    EXPECT_EQ(json.at("path").as_string(), file.string());
    EXPECT_EQ(json.at("saved_path").as_string(), file.string());
    EXPECT_EQ(json.at("success").as_bool(), true);
    EXPECT_EQ(readFile(file), c.after);
  }
}

// The blanks around the path are dropped, "~" becomes the home folder and the missing folders are
// made. The reply names the resulting absolute path, not the text that was sent.
TEST_F(Writing, ExpandsTheHomeFolderAndCreatesMissingParents) {
  const auto reply = client.post("/api/local/write", writeBody(" ~/Downloads/new/deeper/a.txt ", "hello", 0, false));
  ASSERT_EQ(reply.result_int(), 200) << reply.body();
  const fs::path file = home() / "Downloads/new/deeper/a.txt";
  EXPECT_EQ(replyObject(reply).at("path").as_string(), file.string());
  // Counts the decoded bytes: 5 for "hello", although its base64 form has 8 characters.
  EXPECT_EQ(replyObject(reply).at("size").as_int64(), 5);
  EXPECT_EQ(readFile(file), "hello");

  // The expected modes are 0644 for the file and 0755 for the folder, less the umask. A mask of
  // 022 leaves both as they are; 077 would leave 0600 and 0700.
  const mode_t mask = currentUmask();
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
  ASSERT_EQ(stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);

  // A relative path is relative to the program's working folder.
  ASSERT_EQ(client.post("/api/local/write", writeBody("docs/b.txt", "rel", 0, false)).result_int(), 200);
  EXPECT_EQ(readFile(client.workFolder() / "docs/b.txt"), "rel");
}

// Writing three bytes at offset 1048576 of a missing file makes it 1048579 bytes long. The reply's
// size is still 3, as it counts the bytes of this request and not the length of the file.
TEST_F(Writing, AGapBeforeTheOffsetReadsAsZeros) {
  const fs::path file = home() / "gap.bin";
  const auto reply = client.post("/api/local/write", writeBody(file.string(), "xyz", 1048576, false));
  ASSERT_EQ(reply.result_int(), 200) << reply.body();
  EXPECT_EQ(replyObject(reply).at("size").as_int64(), 3);
  EXPECT_EQ(readFile(file), std::string(1048576, '\0') + "xyz");
}

// The content must be decoded before the file is opened or a parent folder is made. An existing
// file and a path in a missing folder are both tried, so either kind of early change would show.
TEST_F(Writing, InvalidBase64TouchesNothing) {
  const fs::path existing = home() / "keep.txt";
  writeFile(existing, "precious");
  // The blank is refused although the table of valid writes accepts line breaks. "aGVsbG8" has 7
  // characters and lacks its closing "=", and "-" and "_" belong to the URL alphabet, not to the
  // standard one.
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"star", "aGVs*G8="}, {"blank", "aGVs bG8="}, {"bad padding", "aGVsbG8"}, {"pad inside", "aG==bG8="},
      {"URL alphabet", "aGVs-_8="}};
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    // Offset 0 would truncate the file, and the new folder would be created, if anything ran.
    for (const fs::path& target : {existing, home() / "new-folder/sub/x.txt"}) {
      const auto reply = client.post("/api/local/write", jsonBody({{"path", target.string()}, {"content_b64", text}}));
      EXPECT_EQ(reply.result_int(), 400);
      EXPECT_EQ(replyObject(reply).at("error").as_string(), "invalid base64");
    }
  }
  EXPECT_EQ(readFile(existing), "precious");
  EXPECT_FALSE(fs::exists(home() / "new-folder"));
}

// Bodies that cannot be parsed into a request answer 400, failures of the file system 500. The
// error text has to name the cause or the path concerned, so each row looks for a telling part of
// it, not for the whole wording.
TEST_F(Writing, FailuresAnswerWithTheirCauseAndCloseEverything) {
  writeFile(home() / "plain.txt", "x");
  fs::create_directories(home() / "a-folder");
  struct Failure {
    const char* name;
    std::string body;
    int status;
    std::string errorPart;  // part of the error text
  };
  // /dev/full can be opened like a file but refuses each write for lack of space. That row
  // therefore reaches the failure after a successful open, where a descriptor could be left
  // behind.
  const std::vector<Failure> failures = {
      {"JSON list", R"([1,2])", 400, "cannot unmarshal array"},
      {"not JSON", "path=x", 400, "invalid"},
      {"empty body", "", 400, "EOF"},
      {"wrong type", R"({"path":"~/x","offset":"12"})", 400, "offset"},
      {"path is a folder", writeBody((home() / "a-folder").string(), "x", 0, false), 500, "a-folder"},
      {"empty path is the home folder", writeBody("", "x", 0, false), 500, home().string()},
      {"parent is a file", writeBody((home() / "plain.txt/child").string(), "x", 0, false), 500, "plain.txt"},
      {"write fails", writeBody("/dev/full", "x", 0, false), 500, "write /dev/full: no space left on device"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    const auto reply = client.post("/api/local/write", f.body);
    EXPECT_EQ(reply.result_int(), f.status) << reply.body();
    EXPECT_NE(std::string(replyObject(reply).at("error").as_string()).find(f.errorPart), std::string::npos)
        << reply.body();
    // The error body parses as JSON, yet its content type is expected to be something other than
    // application/json.
    EXPECT_NE(reply[boost::beast::http::field::content_type], "application/json");
  }
  // Compared with an empty list, not by count, so a failure prints the paths still open. /dev/full
  // lies outside the home folder and needs its own look.
  EXPECT_EQ(client.openFilesUnder(home()), std::vector<std::string>{});
  EXPECT_EQ(client.openFilesUnder("/dev/full"), std::vector<std::string>{});
}

// The method is judged before the body is acted on. The body is one that mkdir or write could use
// to create "x" in the home folder, so the check at the end would notice a request that was
// refused but carried out all the same.
TEST_F(Writing, OnlyPostIsAccepted) {
  for (const char* target : {"/api/local/write", "/api/local/mkdir", "/api/local/rename", "/api/local/delete"}) {
    for (const char* method : {"GET", "PUT", "DELETE", "PATCH"}) {
      SCOPED_TRACE(std::string(method) + " " + target);
      const auto reply = client.call(method, target, R"({"path":"~/x"})");
      EXPECT_EQ(reply.result_int(), 405);
      EXPECT_EQ(reply.body(), "");
    }
  }
  EXPECT_FALSE(fs::exists(home() / "x"));
}

// The page's transfer loop: 512 KiB chunks, each after the previous reply; then read back
// through the read endpoint in the same chunks.
TEST_F(Writing, A64MiBFileSurvivesChunkedWriteAndRead) {
  // 64 MiB in pieces of 512 KiB makes 128 full chunks with no short one at the end, which is why
  // the reply's size can be compared with kChunk each time.
  constexpr std::size_t kSize = 64u << 20, kChunk = 512u << 10;
  const std::string content = randomBytes(kSize, 64);
  const fs::path file = home() / "big/transfer.bin";
  for (std::size_t offset = 0; offset < kSize; offset += kChunk) {
    // The first chunk has offset 0 and append false, so it creates or empties the file. The later
    // ones set append too, but their positive offset decides where they go.
    const auto reply = client.post("/api/local/write", writeBody(file.string(), std::string_view(content).substr(offset, kChunk),
                                                                 static_cast<std::int64_t>(offset), offset > 0));
    ASSERT_EQ(reply.result_int(), 200) << reply.body();
    ASSERT_EQ(replyObject(reply).at("size").as_int64(), static_cast<std::int64_t>(kChunk));
  }
  // Comparing digests keeps a failure message short where comparing the contents would print 64
  // MiB.
  EXPECT_EQ(sha256OfFile(file), sha256Hex(content));

  std::string readBack;
  // Advances by the length the reply reports, not by the length asked for, so a short read would
  // neither skip nor repeat bytes. The loop ends at the reply's eof flag.
  for (std::size_t offset = 0;;) {
    const auto reply = client.get("/api/local/read?path=" + file.string() + "&offset=" + std::to_string(offset) +
                                  "&length=" + std::to_string(kChunk));
    ASSERT_EQ(reply.result_int(), 200);
    const auto json = replyObject(reply);
    readBack += *base64::decode(json.at("content_b64").as_string());
    offset += static_cast<std::size_t>(json.at("chunk_length").as_int64());
    if (json.at("eof").as_bool()) break;
  }
  EXPECT_EQ(sha256Hex(readBack), sha256Hex(content));
  EXPECT_EQ(client.openFilesUnder(home()), std::vector<std::string>{});
}

// Chunks may arrive in any order after the first. The size is 16 full chunks and a rest of 12345
// bytes, 17 requests in all; substr cuts the last one to what is left.
TEST_F(Writing, ChunksArrivingOutOfOrderLandInPlace) {
  constexpr std::size_t kSize = (8u << 20) + 12345, kChunk = 512u << 10;
  const std::string content = randomBytes(kSize, 8);
  std::vector<std::size_t> offsets;
  for (std::size_t offset = kChunk; offset < kSize; offset += kChunk) offsets.push_back(offset);
  // The generator has a fixed seed, so a failing order comes back on the next run.
  std::shuffle(offsets.begin(), offsets.end(), std::mt19937(3));
  offsets.insert(offsets.begin(), 0);  // the truncating first chunk still comes first

  const fs::path file = home() / "shuffled.bin";
  // The old file is twice as long as the new content. If the chunk at offset 0 did not truncate,
  // the size check below would find the leftovers even with all the chunks in place.
  writeFile(file, std::string(kSize * 2, 'o'));  // longer leftovers must go
  for (std::size_t offset : offsets) {
    const auto reply = client.post("/api/local/write", writeBody(file.string(), std::string_view(content).substr(offset, kChunk),
                                                                 static_cast<std::int64_t>(offset), offset > 0));
    ASSERT_EQ(reply.result_int(), 200) << reply.body();
  }
  EXPECT_EQ(fs::file_size(file), kSize);
  EXPECT_EQ(sha256OfFile(file), sha256Hex(content));
}

// Each thread sends 8 chunks of 256 KiB, one after another, to a file of its own. The folder
// "many" does not exist at the start, so the first requests also compete to create it.
TEST_F(Writing, ThirtyTwoWritersAtOnce) {
  constexpr int kWriters = 32;
  constexpr std::size_t kSize = 2u << 20, kChunk = 256u << 10;
  std::vector<std::string> contents;
  // A different seed for each writer, from 100 to 131, gives different contents, so bytes that
  // land in another writer's file change its digest.
  for (int i = 0; i < kWriters; ++i) contents.push_back(randomBytes(kSize, 100 + i));
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value because the loop goes on changing its variable while the
    // thread runs. The client is shared by all the writers; the contents are only read.
    writers.emplace_back([&, i] {
      const std::string path = (home() / "many" / ("f" + std::to_string(i))).string();  // NOLINT
      for (std::size_t offset = 0; offset < kSize; offset += kChunk) {
        const auto reply = client.post("/api/local/write", writeBody(path, std::string_view(contents[i]).substr(offset, kChunk),
                                                                     static_cast<std::int64_t>(offset), offset > 0));
        // An ASSERT in here would merely leave the lambda, so bad replies are counted and judged
        // after the join.
        if (reply.result_int() != 200) ++failures;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);
  for (int i = 0; i < kWriters; ++i) {
    EXPECT_EQ(sha256OfFile(home() / "many" / ("f" + std::to_string(i))), sha256Hex(contents[i])) << i;
  }
  EXPECT_EQ(client.openFilesUnder(home()), std::vector<std::string>{});
}

// Covers new, nested and existing folders, which all succeed, and files that stand in the way,
// which do not. The result column holds the expected path for status 200 and a part of the error
// text otherwise.
TEST_F(Writing, MakesFolders) {
  writeFile(home() / "file", "x");
  fs::create_directories(home() / "exists");
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string result;  // the reply's path, or a part of its error
  };
  // A body that is not a JSON object gets the same "missing path" as an absent or blank path,
  // unlike the write endpoint, which reports the parse error. A blank path must not fall back to
  // the home folder here.
  const std::vector<Case> cases = {
      {"nested", R"({"path":"~/a/b/c"})", 200, (home() / "a/b/c").string()},
      {"already there", R"({"path":"~/exists"})", 200, (home() / "exists").string()},
      {"key in capitals", R"({"Path":"~/capital"})", 200, (home() / "capital").string()},
      {"file in the way", R"({"path":"~/file"})", 500, "file"},
      {"file in the way of a parent", R"({"path":"~/file/sub"})", 500, "not a directory"},
      {"blank path", R"({"path":" \t "})", 400, "missing path"},
      {"no path", R"({})", 400, "missing path"},
      {"JSON list", R"(["~/x"])", 400, "missing path"},
      {"not JSON", "~/x", 400, "missing path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = client.post("/api/local/mkdir", c.body);
    ASSERT_EQ(reply.result_int(), c.status) << reply.body();
    const auto json = replyObject(reply);
    if (c.status == 200) {
      EXPECT_EQ(json.at("path").as_string(), c.result);
      EXPECT_EQ(json.at("success").as_bool(), true);
      EXPECT_TRUE(fs::is_directory(c.result));
    } else {
      EXPECT_NE(std::string(json.at("error").as_string()).find(c.result), std::string::npos) << reply.body();
    }
  }
  // "a/b" was made on the way to "a/b/c" in the first row, so this checks the mode of an
  // intermediate folder.
  struct stat st {};
  ASSERT_EQ(stat((home() / "a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~currentUmask());
}

// Deleting removes a file, a tree or a link itself, and treats a missing path as done. The folders
// "kept" and "target" are there to show what must survive.
TEST_F(Writing, DeletesFilesAndWholeTrees) {
  writeFile(home() / "one.txt", "x");
  writeFile(home() / "tree/a/b/c.txt", "x");
  writeFile(home() / "tree/d.txt", "x");
  writeFile(home() / "kept/inside.txt", "x");
  writeFile(home() / "target/precious.txt", "x");
  // If the delete followed this link, it would take target/precious.txt with it.
  fs::create_directory_symlink(home() / "target", home() / "link");

  struct Case {
    const char* name;
    std::string path;
    int status;
    fs::path gone;  // must not exist afterwards (when set)
  };
  // A path ending in "." or ".." is refused with 500, so "kept" cannot be removed under such a
  // spelling. Rows with an empty last column have nothing to look for afterwards.
  const std::vector<Case> cases = {
      {"file", "~/one.txt", 200, home() / "one.txt"},
      {"tree", "~/tree", 200, home() / "tree"},
      {"missing counts as removed", "~/never-was", 200, {}},
      {"link is removed, not followed", "~/link", 200, home() / "link"},
      {"last element dot", (home() / "kept/.").string(), 500, {}},
      {"last element dot dot", (home() / "kept/inside/..").string(), 500, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = client.post("/api/local/delete", jsonBody({{"path", c.path}}));
    ASSERT_EQ(reply.result_int(), c.status) << reply.body();
    if (c.status == 200) {
      EXPECT_EQ(replyObject(reply).at("success").as_bool(), true);
    }
    if (!c.gone.empty()) {
      // symlink_status looks at the entry itself, so a link left behind counts as present even if
      // its target is gone.
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.gone)));
    }
  }
  EXPECT_TRUE(fs::exists(home() / "kept/inside.txt"));
  EXPECT_TRUE(fs::exists(home() / "target/precious.txt"));

  // For a write an empty path means the home folder; here it has to be an error, or the whole home
  // folder would be deleted. The final check makes sure of that.
  for (const char* body : {R"({"path":""})", R"({"path":"  "})", R"([1])", "nope"}) {
    SCOPED_TRACE(body);
    const auto reply = client.post("/api/local/delete", body);
    EXPECT_EQ(reply.result_int(), 400);
    EXPECT_EQ(replyObject(reply).at("error").as_string(), "missing path");
  }
  EXPECT_TRUE(fs::exists(home()));
}

// The page writes a download under a temporary name and gives it its own once complete.
TEST_F(Writing, RenamesAFileWithinItsFolder) {
  using Files = std::vector<std::pair<std::string, std::string>>;  // name, content; sorted
  // Holds the folder's complete listing before and after, so stray temporary files or lost
  // neighbours are noticed as well as a wrong name.
  struct Case {
    const char* name;
    Files before;      // the folder's files
    std::string body;  // "@" stands for the folder's absolute path, "~" for the home as usual
    int status;
    std::string result;  // the reply's path (a name in the folder), or a part of its error
    Files after;
  };
  // Builds a well-formed rename request. Rows that need a broken body, or an escaped NUL, write it
  // out by hand.
  const auto body = [](const std::string& path, const std::string& name, bool replace) {
    return jsonBody({{"path", path}, {"name", name}, {"replace", replace}});
  };
  const Files part = {{".part", "new"}};
  // Without replace, a taken name gets a number before its extension: with "a.txt" and "a (1).txt"
  // present the file becomes "a (2).txt". With replace it takes the name over. Folders in the new
  // name are dropped, and a request refused with 400 leaves the folder as it was.
  const std::vector<Case> cases = {
      {"to a free name", part, body("@/.part", "a.txt", false), 200, "a.txt", {{"a.txt", "new"}}},
      {"replacing the file of that name", {{".part", "new"}, {"a.txt", "old"}}, body("@/.part", "a.txt", true), 200,
       "a.txt", {{"a.txt", "new"}}},
      {"beside the file of that name", {{".part", "new"}, {"a.txt", "old"}}, body("@/.part", "a.txt", false), 200,
       "a (1).txt", {{"a (1).txt", "new"}, {"a.txt", "old"}}},
      {"beside the numbered ones too", {{".part", "new"}, {"a (1).txt", "older"}, {"a.txt", "old"}},
       body("@/.part", "a.txt", false), 200, "a (2).txt", {{"a (1).txt", "older"}, {"a (2).txt", "new"}, {"a.txt", "old"}}},
      {"only the name's last element counts", part, body("@/.part", "../../evil.txt", false), 200, "evil.txt",
       {{"evil.txt", "new"}}},
      {"a file that is not there", {}, body("@/missing.part", "a.txt", true), 500, "missing.part", {}},
      {"a folder", {}, body("@", "other", true), 400, "not a file", {}},
      {"no name", part, body("@/.part", "", true), 400, "invalid name", part},
      {"a name of dots", part, body("@/.part", "..", true), 400, "invalid name", part},
      {"blank path", part, body(" ", "a.txt", true), 400, "missing path", part},
      {"NUL in the path", part, R"({"path":"@/.part\u0000x","name":"a.txt","replace":true})", 400, "NUL", part},
      {"not JSON", part, "path=x", 400, "missing path", part},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = home() / ("rename" + std::to_string(n++));
    fs::create_directories(folder);
    for (const auto& [file, content] : c.before) writeFile(folder / file, content);
    std::string request = c.body;
    // Some rows have no "@", such as the blank path and the body that is not JSON, so the search
    // may find nothing.
    if (auto at = request.find('@'); at != std::string::npos) request.replace(at, 1, folder.string());
    const auto reply = client.post("/api/local/rename", request);
    ASSERT_EQ(reply.result_int(), c.status) << reply.body();
    const auto json = replyObject(reply);
    if (c.status == 200) {
      EXPECT_EQ(json.at("path").as_string(), (folder / c.result).string());
      EXPECT_EQ(json.at("success").as_bool(), true);
    } else {
      EXPECT_NE(std::string(json.at("error").as_string()).find(c.result), std::string::npos) << reply.body();
    }
    Files files;
    for (const auto& entry : fs::directory_iterator(folder)) files.emplace_back(entry.path().filename().string(), readFile(entry.path()));
    // A directory is listed in no particular order, so the result is sorted to match the expected
    // lists. There "a (1).txt" comes before "a.txt", because a space sorts before a dot.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.after);
  }
  // Each folder lies directly in the home folder, so "../../evil.txt" taken literally would have
  // ended up here.
  EXPECT_FALSE(fs::exists(home().parent_path() / "evil.txt"));

  // A path below the home folder is expanded as everywhere.
  writeFile(home() / "Downloads/.orva-download-1.part", "whole");
  const auto reply = client.post("/api/local/rename", body("~/Downloads/.orva-download-1.part", "report.txt", false));
  ASSERT_EQ(reply.result_int(), 200) << reply.body();
  EXPECT_EQ(replyObject(reply).at("path").as_string(), (home() / "Downloads/report.txt").string());
  EXPECT_EQ(readFile(home() / "Downloads/report.txt"), "whole");
}

}  // namespace
}  // namespace orva::test
