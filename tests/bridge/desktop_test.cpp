// clipboard-files and open-url over the real program, and the file manager launched after a
// save: on a virtual X server with the real clipboard tools, and through stand-ins on PATH
// for the launches and for Wayland's tools.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <regex>

#include "bridge_client.hpp"
#include "launch_recorder.hpp"
#include "run_tool.hpp"
#include "virtual_display.hpp"
#include "wait_until.hpp"
#include "core/file_uri.hpp"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using Record = std::vector<std::string>;

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Asks the running program for its gateway address, so the tests need not know which port was
// picked.
std::string gatewayOf(const BridgeClient& client) {
  return std::string(replyObject(client.get("/api/local/info")).at("gateway").as_string());
}

// Children of `pid` that have ended and not been waited for.
int zombieChildren(pid_t pid) {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries of /proc that are not processes have no such file to read, and a process may end
    // during the listing; both are skipped here.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold blanks, so read after the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state;
    pid_t parent;
    // For "4242 (tail) Z 17" the stream starts at "Z 17", giving state Z and parent 17.
    if (rest >> state >> parent && parent == pid && state == 'Z') ++zombies;
  }
  return zombies;
}

class OpenURL : public ::testing::Test {
 protected:
  OpenURL() { launches.install(client.bin(), "xdg-open"); }
  LaunchRecorder launches;
  BridgeClient client;
};

TEST_F(OpenURL, OpensWebAddressesInTheBackground) {
  const std::string gateway = gatewayOf(client);
  struct Case {
    const char* name;
    std::string url;
    std::string opened;
  };
  // A path is appended to the gateway, blanks are trimmed, and the scheme is matched without
  // regard to case but passed on as written.
  const std::vector<Case> cases = {
      {"gateway path", "/api/v1/download/x", gateway + "/api/v1/download/x"},
      {"empty opens the gateway", "", gateway},
      {"blanks around", "  https://example.test/a?b=1&c=2  ", "https://example.test/a?b=1&c=2"},
      {"capital scheme", "HTTP://example.test/", "HTTP://example.test/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = client.post("/api/local/open-url", jsonBody({{"url", c.url}}));
    ASSERT_EQ(reply.result_int(), 200) << reply.body();
    const auto json = replyObject(reply);
    EXPECT_EQ(json.at("url").as_string(), c.opened);
    EXPECT_EQ(json.at("success").as_bool(), true);
    // The whole argument vector is compared: an address with & in it has to arrive as one
    // argument, not cut up by a shell.
    EXPECT_EQ(launches.next(), (Record{"xdg-open", c.opened}));
  }
}

TEST_F(OpenURL, AnythingButAWebAddressLaunchesNothing) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string error;
  };
  // The option case matters because xdg-open would take such a text as a switch. The script case
  // needs the delimiter j, since its text holds a parenthesis followed by a quote, which would end
  // a plain raw string.
  const std::vector<Case> cases = {
      {"program", R"({"url":"notepad.exe"})", 400, "invalid url"},
      {"local file", R"({"url":"file:///etc/passwd"})", 400, "invalid url"},
      {"script", R"j({"url":"javascript:alert(1)"})j", 400, "invalid url"},
      {"option", R"({"url":"--help"})", 400, "invalid url"},
      {"not JSON", "url=x", 400, "invalid request"},
      {"wrong type", R"({"url":5})", 400, "invalid request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = client.post("/api/local/open-url", c.body);
    EXPECT_EQ(reply.result_int(), c.status);
    EXPECT_EQ(replyObject(reply).at("error").as_string(), c.error);
  }
  for (const char* method : {"GET", "PUT"}) {
    const auto reply = client.call(method, "/api/local/open-url", R"({"url":"https://example.test/"})");
    EXPECT_EQ(reply.result_int(), 405);
    // These replies have no JSON, so the body is compared directly; replyObject throws on an empty
    // one.
    EXPECT_EQ(reply.body(), "");
  }
  // Launches are recorded in order: the first one seen is this one, so none came before.
  ASSERT_EQ(client.post("/api/local/open-url", R"({"url":"https://example.test/last"})").result_int(), 200);
  EXPECT_EQ(launches.next(), (Record{"xdg-open", "https://example.test/last"}));
}

TEST(OpenURLLaunch, TheReplyDoesNotWaitForTheBrowser) {
  BridgeClient client;
  LaunchRecorder launches;
  // A browser that records and then keeps running as long as this test does.
  launches.install(client.bin(), "xdg-open", 0, getpid());
  const auto reply = client.post("/api/local/open-url", R"({"url":"https://example.test/long"})");
  EXPECT_EQ(reply.result_int(), 200);
  EXPECT_EQ(launches.next(), (Record{"xdg-open", "https://example.test/long"}));
}

TEST(OpenURLLaunch, BackgroundChildrenAreReaped) {
  BridgeClient client;
  LaunchRecorder launches;
  launches.install(client.bin(), "xdg-open");
  constexpr int kLaunches = 20;
  for (int i = 0; i < kLaunches; ++i) {
    ASSERT_EQ(client.post("/api/local/open-url", jsonBody({{"url", "https://example.test/" + std::to_string(i)}}))
                  .result_int(),
              200);
  }
  for (int i = 0; i < kLaunches; ++i) ASSERT_TRUE(launches.next()) << i;
  // Each stand-in ends right after recording; its waiter collects it.
  waitUntil([&] { return zombieChildren(client.pid()) == 0; });
  // Repeats the check after the wait, so that a failure shows how many were left.
  EXPECT_EQ(zombieChildren(client.pid()), 0);
}

class Reveal : public ::testing::Test {
 protected:
  LaunchRecorder launches;
  BridgeClient client;

  // The expected record of a reveal. Entry 9 is the list of URIs in GVariant text form, and the
  // last argument is two quote characters, GVariant's way of writing an empty string.
  Record showItemsCall(const fs::path& file) const {
    return {"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
            "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
            "['" + fileUriFromPath(file.string()) + "']", "\"\""};
  }
};

TEST_F(Reveal, TheFileManagerShowsTheSavedFile) {
  launches.install(client.bin(), "gdbus");
  // Present so that a needless fallback would be recorded too; it would then turn up below in
  // place of the call for loud.txt.
  launches.install(client.bin(), "xdg-open");
  const auto reply = client.post("/api/local/save-download", R"({"filename":"it's here.txt","content_b64":"eA==","reveal":true})");
  ASSERT_EQ(reply.result_int(), 200) << reply.body();
  EXPECT_EQ(launches.next(), showItemsCall(client.downloads() / "it's here.txt"));
  // The URI in the GVariant text is percent-encoded: no quote can end the string early.
  const std::string items = showItemsCall(client.downloads() / "it's here.txt")[9];
  // The two quotes are the ones round the URI; the one in the file name has become %27.
  EXPECT_EQ(std::count(items.begin(), items.end(), '\''), 2);
  EXPECT_NE(items.find("it%27s%20here.txt"), std::string::npos);

  // Without "reveal" nothing is launched: the next launch seen is the next reveal.
  ASSERT_EQ(client.post("/api/local/save-download", R"({"filename":"quiet.txt","content_b64":"eA=="})").result_int(), 200);
  ASSERT_EQ(client.post("/api/local/save-download", R"({"filename":"loud.txt","content_b64":"eA==","reveal":true})").result_int(), 200);
  EXPECT_EQ(launches.next(), showItemsCall(client.downloads() / "loud.txt"));
}

TEST_F(Reveal, WithoutAFileManagerServiceTheFolderOpens) {
  // Exit status 1 plays a session in which nobody answers the call.
  launches.install(client.bin(), "gdbus", 1);
  launches.install(client.bin(), "xdg-open");
  const auto reply = client.post("/api/local/save-download", R"({"filename":"a.txt","content_b64":"eA==","reveal":true})");
  ASSERT_EQ(reply.result_int(), 200);
  EXPECT_EQ(launches.next(), showItemsCall(client.downloads() / "a.txt"));
  // The second record is the fallback, which opens the folder and not the file. Taking the records
  // in this order shows that the file manager was tried first.
  EXPECT_EQ(launches.next(), (Record{"xdg-open", client.downloads().string()}));
}

// The clipboard on a real (virtual) X server, read and written with xclip as a file manager
// would use it.
class X11Clipboard : public ::testing::Test {
 protected:
  // Declared before the client, which needs its name, and so destroyed after it: the program does
  // not lose its X server while it runs.
  VirtualDisplay display;
  // The DISPLAY given here takes the place of the client's default of having none.
  BridgeClient client{{{}, {{"DISPLAY", display.name()}}}};

  // Reads the clipboard in one form. A caller that passes `status` can tell a form that is not
  // offered from one that is empty; -1 means the tool gave no exit status.
  std::string clipboard(const std::string& form, int* status = nullptr) {
    auto run = runTool({"xclip", "-selection", "clipboard", "-o", "-t", form}, {{"DISPLAY", display.name()}});
    if (status) *status = run.exitStatus.value_or(-1);
    return run.output;
  }

  // Puts a payload on the clipboard with xclip, which serves it until the test ends.
  std::unique_ptr<ChildProcess> offer(const std::string& form, const std::string& payload) {
    // The payload goes through a file, so its line ends and missing final newlines reach xclip
    // unchanged.
    const fs::path file = client.workFolder() / "offer.txt";
    std::ofstream(file, std::ios::binary) << payload;
    auto tool = std::make_unique<ChildProcess>(Launch{"/usr/bin/xclip",
                                                       {"-verbose", "-selection", "clipboard", "-t", form, "-i", file.string()},
                                                       {{"DISPLAY", display.name()}},
                                                       ""});
    // An X selection is served by the process that owns it. Waiting for this line makes sure that
    // a read after offer() finds this payload and not what was there before.
    EXPECT_TRUE(tool->waitForLine("Waiting for selection requests"));
    return tool;
  }

  // An array, or null when the clipboard holds no files; callers check which before they use it as
  // an array.
  boost::json::value listed() { return replyObject(client.get("/api/local/clipboard-files")).at("files"); }
};

TEST_F(X11Clipboard, AFileSetThroughTheEndpointPastesAsAFile) {
  // The name has a quote, blanks, brackets and a literal %20, which must be encoded like any other
  // text and not be taken for a blank.
  const fs::path file = client.downloads() / "O'Brien report [1] %20.txt";
  writeFile(file, "12345");
  const auto reply = client.post("/api/local/clipboard-files", jsonBody({{"path", "~/Downloads/O'Brien report [1] %20.txt"}}));
  ASSERT_EQ(reply.result_int(), 200) << reply.body();
  // The reply repeats the path as it was sent, with the tilde; the clipboard gets the full path.
  EXPECT_EQ(replyObject(reply).at("path").as_string(), "~/Downloads/O'Brien report [1] %20.txt");
  EXPECT_EQ(replyObject(reply).at("success").as_bool(), true);

  // Both forms are offered; each names the file, percent-encoded.
  const std::string targets = clipboard("TARGETS");
  // TARGETS is the X convention for asking an owner which forms it offers.
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
  EXPECT_NE(targets.find("x-special/gnome-copied-files"), std::string::npos) << targets;
  const std::string uriList = clipboard("text/uri-list");
  // A percent sign becomes %25, so the literal %20 turns into %2520 while the real blanks turn
  // into %20. Lines of a uri-list end in CR LF.
  EXPECT_TRUE(uriList.ends_with("O%27Brien%20report%20%5B1%5D%20%2520.txt\r\n")) << uriList;
  EXPECT_EQ(pathsFromUriList(uriList), std::vector<std::string>{file.string()});
  const std::string gnome = clipboard("x-special/gnome-copied-files");
  // The first line of this form is the operation, here copy; the URIs follow.
  EXPECT_TRUE(gnome.starts_with("copy\nfile:///")) << gnome;
  EXPECT_EQ(pathsFromGnomeCopiedFiles(gnome), std::vector<std::string>{file.string()});
  // No text form: a paste into a text field does not get the path.
  int status = 0;
  clipboard("UTF8_STRING", &status);
  EXPECT_NE(status, 0);

  // And the endpoint reads it back.
  const auto files = listed();
  ASSERT_TRUE(files.is_array()) << files;
  ASSERT_EQ(files.as_array().size(), 1u);
  EXPECT_EQ(files.as_array()[0].at("path").as_string(), file.string());
  EXPECT_EQ(files.as_array()[0].at("name").as_string(), "O'Brien report [1] %20.txt");
  // The size in bytes of the "12345" written above.
  EXPECT_EQ(files.as_array()[0].at("size").as_int64(), 5);
}

TEST_F(X11Clipboard, AListCopiedByAToolIsReadInOrder) {
  writeFile(client.home() / "b second.txt", "bb");
  writeFile(client.home() / "a.txt", "a");
  fs::create_directories(client.home() / "folder");
  // Of the five URIs, two are expected back: the folder, the missing file and the web address are
  // dropped, as is the comment line. "b second.txt" stands before "a.txt", so a sorted result
  // would fail.
  const auto tool = offer("text/uri-list", "# copied by a file manager\r\n" + fileUriFromPath((client.home() / "b second.txt").string()) +
                                               "\r\n" + fileUriFromPath((client.home() / "folder").string()) + "\r\n" +
                                               fileUriFromPath((client.home() / "gone.txt").string()) + "\r\n" +
                                               "https://example.test/x\r\n" + fileUriFromPath((client.home() / "a.txt").string()) +
                                               "\r\n");
  const auto files = listed();
  ASSERT_TRUE(files.is_array()) << files;
  ASSERT_EQ(files.as_array().size(), 2u) << files;
  const auto& first = files.as_array()[0].as_object();
  EXPECT_EQ(first.at("path").as_string(), (client.home() / "b second.txt").string());
  EXPECT_EQ(first.at("name").as_string(), "b second.txt");
  EXPECT_EQ(first.at("size").as_int64(), 2);
  // Date and time with an optional fraction of up to nine digits, and a time zone that must be
  // given as Z or as an offset.
  EXPECT_TRUE(std::regex_match(std::string(first.at("mod_time").as_string()),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d))")))
      << first.at("mod_time");
  EXPECT_EQ(files.as_array()[1].at("path").as_string(), (client.home() / "a.txt").string());

  // A file deleted after it was copied is left out.
  fs::remove(client.home() / "a.txt");
  // xclip still serves the old list, so the endpoint has to look for the files anew at each
  // request.
  EXPECT_EQ(listed().as_array().size(), 1u);
}

TEST_F(X11Clipboard, GnomesFormIsReadWhenItIsTheOnlyOne) {
  writeFile(client.home() / "one.txt", "1");
  writeFile(client.home() / "two.txt", "22");
  // "two.txt" comes first to show that the copied order is kept, and the last line has no newline
  // after it. The copy line must not be listed as a file.
  const auto tool = offer("x-special/gnome-copied-files", "copy\n" + fileUriFromPath((client.home() / "two.txt").string()) + "\n" +
                                                              fileUriFromPath((client.home() / "one.txt").string()));
  const auto files = listed();
  ASSERT_TRUE(files.is_array()) << files;
  ASSERT_EQ(files.as_array().size(), 2u);
  EXPECT_EQ(files.as_array()[0].at("name").as_string(), "two.txt");
  EXPECT_EQ(files.as_array()[1].at("name").as_string(), "one.txt");
}

TEST_F(X11Clipboard, TextOrNothingOnTheClipboardListsNull) {
  // Nothing owns the clipboard of a fresh display.
  EXPECT_TRUE(listed().is_null());
  // The text looks like a path but is offered as text, and only the file forms count.
  const auto tool = offer("UTF8_STRING", "/etc/passwd");
  EXPECT_TRUE(listed().is_null());
}

TEST_F(X11Clipboard, TheLastChunkOfAWriteOrASavePutsTheFileThere) {
  // Four base64 characters without padding hold three bytes, so the next piece starts at offset 3.
  // Only that last piece asks for the clipboard.
  ASSERT_EQ(client.post("/api/local/write", R"({"path":"~/in/w.bin","content_b64":"AAEC"})").result_int(), 200);
  ASSERT_EQ(client.post("/api/local/write", R"({"path":"~/in/w.bin","content_b64":"AwQF","offset":3,"append":true,"set_clipboard":true})")
                .result_int(),
            200);
  EXPECT_EQ(pathsFromUriList(clipboard("text/uri-list")), std::vector<std::string>{(client.home() / "in/w.bin").string()});

  ASSERT_EQ(client.post("/api/local/save-download", R"({"filename":"s.bin","content_b64":"AAEC","set_clipboard":true})").result_int(), 200);
  // The saved file replaces the written one; the two do not add up to a list.
  EXPECT_EQ(pathsFromUriList(clipboard("text/uri-list")), std::vector<std::string>{(client.downloads() / "s.bin").string()});
}

TEST_F(X11Clipboard, BadSetRequestsAreRefused) {
  // An empty path, no path, a body that is not JSON and a path of the wrong type all get the same
  // message.
  for (const char* body : {R"({"path":""})", R"({})", "not json", R"({"path":1})"}) {
    SCOPED_TRACE(body);
    const auto reply = client.post("/api/local/clipboard-files", body);
    EXPECT_EQ(reply.result_int(), 400);
    EXPECT_EQ(replyObject(reply).at("error").as_string(), "missing path");
  }
}

TEST(NoDesktopClipboard, ListsNullAndSetsNothing) {
  BridgeClient client;
  EXPECT_TRUE(replyObject(client.get("/api/local/clipboard-files")).at("files").is_null());
  // DELETE is answered like a read, with the list, and not refused.
  EXPECT_TRUE(replyObject(client.call("DELETE", "/api/local/clipboard-files")).at("files").is_null());
  const auto reply = client.post("/api/local/clipboard-files", R"({"path":"~/a.txt"})");
  // Without a clipboard the request still succeeds and repeats the path, even though this test
  // never creates that file.
  EXPECT_EQ(reply.result_int(), 200);
  EXPECT_EQ(replyObject(reply).at("path").as_string(), "~/a.txt");
}

TEST(WaylandClipboard, UsesWlPasteAndWlCopy) {
  // No server stands behind this name. It only makes the program choose the Wayland tools, which
  // are scripts here.
  BridgeClient client{{{}, {{"WAYLAND_DISPLAY", "wayland-stand-in"}}}};
  writeFile(client.home() / "w.txt", "w");
  // wl-paste offers a uri-list only.
  std::ofstream(client.bin() / "wl-paste") << "#!/bin/sh\n"
                                              "[ \"$3\" = text/uri-list ] || exit 1\n"
                                              "printf '" + fileUriFromPath((client.home() / "w.txt").string()) + "\\r\\n'\n";
  // The stream above leaves the script without execute permission, so it has to be set before the
  // first request.
  fs::permissions(client.bin() / "wl-paste", fs::perms::owner_all);
  LaunchRecorder launches;
  launches.installReadingInput(client.bin(), "wl-copy");

  const auto files = replyObject(client.get("/api/local/clipboard-files")).at("files");
  ASSERT_TRUE(files.is_array()) << files;
  EXPECT_EQ(files.as_array()[0].at("path").as_string(), (client.home() / "w.txt").string());

  ASSERT_EQ(client.post("/api/local/clipboard-files", R"({"path":"~/w.txt"})").result_int(), 200);
  // The last entry is what wl-copy got on its input: the URI with CR LF. The script's $(cat) drops
  // the final LF, which leaves the CR.
  EXPECT_EQ(launches.next(), (Record{"wl-copy", "--type", "text/uri-list", fileUriFromPath((client.home() / "w.txt").string()) + "\r"}));
}

}  // namespace
}  // namespace orva::test
