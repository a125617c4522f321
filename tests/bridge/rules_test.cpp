// The pure rules behind the writing, Downloads and desktop endpoints: base64, save-as names,
// file URIs and clipboard payloads, web addresses, the Windows command lines, and the JSON
// encoder's handling of long texts.
#include <gtest/gtest.h>

#include <boost/json/string.hpp>

#include <random>

#include <openssl/evp.h>

#include "core/base64.hpp"
#include "core/bridge_urls.hpp"
#include "core/json_codec.hpp"
#include "core/download_name.hpp"
#include "core/file_uri.hpp"
#include "core/windows_commands.hpp"

namespace orva {
namespace {

// Checks functions that turn strings into strings, lists or command structures, so no server, file
// or child process is involved. The table tests walk their rows in one loop, where SCOPED_TRACE
// names the failing row and nullopt in the expected column means the input must be refused. The
// base64 and JSON tests sweep lengths and positions instead, because code that works in blocks can
// go wrong only at a boundary. Random bytes come from fixed seeds, so a failure repeats on the
// next run. base64::encode also prepares input for decoding and JSON tests, so a fault in it can
// show up there.
struct DecodeCase {
  const char* name;
  // A std::string and not a C string, because the "NUL" row holds a zero byte that would otherwise
  // end the text early.
  std::string text;
  // An empty string and nullopt are different results: empty text decodes successfully to no
  // bytes, malformed text does not decode.
  std::optional<std::string> bytes;
};

TEST(Base64Decode, Table) {
  // CR and LF are skipped wherever they stand, even inside a group of four, while a blank or tab
  // makes the text invalid. Padding must complete the last group and nothing may follow it. "QUI="
  // carries the values 16, 20 and 8, which are 18 bits: 0x41, 0x42 and two spare zero bits, hence
  // "AB".
  const std::vector<DecodeCase> cases = {
      {"empty", "", std::string()},
      {"one byte", "QQ==", std::string("A")},
      {"two bytes", "QUI=", std::string("AB")},
      {"three bytes", "QUJD", std::string("ABC")},
      {"every value", "AAECA/79/w==", std::string("\x00\x01\x02\x03\xfe\xfd\xff", 7)},
      {"CRLF inside", "QUJD\r\nREVG\r\n", std::string("ABCDEF")},
      {"lone LF and CR", "QU\nJ\rD", std::string("ABC")},
      {"only line breaks", "\r\n", std::string()},
      {"star", "QU*D", std::nullopt},
      {"blank", "QUJD REVG", std::nullopt},
      {"tab", "QUJD\tREVG", std::nullopt},
      {"URL alphabet", "-_-_", std::nullopt},
      {"missing padding", "QQ", std::nullopt},
      {"short padding", "QQ=", std::nullopt},
      {"three pads", "Q===", std::nullopt},
      {"pad inside", "QQ==QUJD", std::nullopt},
      {"pad in third place only", "QQ=D", std::nullopt},
      {"data after padding", "QUI=QQ==", std::nullopt},
      {"high byte", "QUJ\xC3", std::nullopt},
      {"NUL", std::string("QU\0D", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base64::decode(c.text), c.bytes);
  }
}

// The unrolled fast path covers long texts; every length around its block size round-trips,
// and a bad character anywhere in a long text is caught.
TEST(Base64Decode, RoundTripsEveryLengthAndCatchesAnyBadCharacter) {
  std::mt19937 random(7);
  for (std::size_t length = 0; length < 200; ++length) {
    std::string bytes(length, '\0');
    // The cast keeps the low eight bits, so bytes above 0x7F occur too and a sign mistake in the
    // encoder's table lookup would show.
    for (char& b : bytes) b = static_cast<char>(random());
    const std::string text = base64::encode(bytes);
    // Each started group of three bytes gives four characters: 4 bytes are two groups, so (4 + 2)
    // / 3 = 2 and the text has 8 characters.
    ASSERT_EQ(text.size(), 4 * ((length + 2) / 3));
    ASSERT_EQ(base64::decode(text), bytes) << length;
  }
  // 3000 is a multiple of three, so the text is 4000 characters with no padding and each
  // overwritten position held an ordinary character.
  std::string bytes(3000, 'x');
  const std::string text = base64::encode(bytes);
  // The step is odd and gives 109 positions, so the bad character lands on every remainder modulo
  // 4, 8, 16, 32 and 64, and not just on one lane of a block.
  for (std::size_t at = 0; at < text.size(); at += 37) {
    std::string broken = text;
    broken[at] = '*';
    ASSERT_EQ(base64::decode(broken), std::nullopt) << at;
  }
}

// The vector path encodes 12 bytes a step while 16 remain, and the table loop the rest: every
// length around those steps, from every alignment, matches OpenSSL's encoder byte for byte.
TEST(Base64Encode, MatchesOpenSslForEveryLengthAndAlignment) {
  std::mt19937 random(11);
  // The 16 spare bytes keep the longest view inside the pool: offset 15 plus length 4096 ends at
  // 4111 of 4112.
  std::string pool(4096 + 16, '\0');
  for (char& b : pool) b = static_cast<char>(random());
  // EVP_EncodeBlock also writes a terminating NUL, so the buffer must be larger than the text. The
  // longest text here is 4 * 1366 = 5464 characters, and the buffer has 5490.
  std::vector<unsigned char> expected(4 * pool.size() / 3 + 8);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    // The lengths sit on both sides of the step limits. 15 bytes take no vector step, 16 take one
    // and leave 4, 27 take one and leave 15, and 28 take two and leave 4.
    for (std::size_t length : {0, 1, 2, 3, 11, 12, 13, 15, 16, 17, 23, 24, 27, 28, 29, 100, 255, 4095, 4096}) {
      // A view into the pool keeps the chosen alignment; copying the bytes into a new string would
      // lose it.
      const std::string_view bytes(pool.data() + offset, length);
      const int written = EVP_EncodeBlock(expected.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<int>(bytes.size()));
      ASSERT_EQ(base64::encode(bytes), std::string(reinterpret_cast<const char*>(expected.data()), written))
          << "length " << length << ", offset " << offset;
    }
  }
}

TEST(Base64Encode, MatchesTheStandardAlphabet) {
  EXPECT_EQ(base64::encode(""), "");
  EXPECT_EQ(base64::encode("f"), "Zg==");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  EXPECT_EQ(base64::encode("foobar"), "Zm9vYmFy");
  // These bytes split into the values 62, 63, 62, 63, the two places where the standard alphabet
  // differs from the URL one.
  EXPECT_EQ(base64::encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
}

struct NameCase {
  const char* name;
  // The flavor is passed in and not taken from the host, so the Windows rows run on any platform.
  PathFlavor flavor;
  std::string requested;
  std::optional<std::string> kept;
};

TEST(DownloadFileName, Table) {
  using enum PathFlavor;
  // Both slash and backslash separate folders in either flavor, and only what follows the last one
  // is kept. Control characters become underscores everywhere. The Windows flavor also replaces
  // reserved characters, trims dots and blanks from the end and puts an underscore before device
  // names, whatever their case or extension. "report.txt. ." loses a dot, a blank and a dot; "..."
  // loses everything, so no name is left.
  const std::vector<NameCase> cases = {
      {"plain", posix, "setup.msi", "setup.msi"},
      {"backslash traversal", posix, "..\\..\\x.txt", "x.txt"},
      {"slash traversal", posix, "../../x.txt", "x.txt"},
      {"absolute", posix, "/etc/passwd", "passwd"},
      {"drive prefix", windows, "C:\\Windows\\evil.dll", "evil.dll"},
      {"URL with query", posix, "https://gw/api/v1/download/pkg.exe?v=2", "pkg.exe?v=2"},
      {"blank inside", posix, "my file.txt", "my file.txt"},
      {"empty", posix, "", std::nullopt},
      {"dot", posix, ".", std::nullopt},
      {"dot dot", posix, "..", std::nullopt},
      {"dot dot after a folder", posix, "a/..", std::nullopt},
      {"separators only", posix, "/\\/", std::nullopt},
      {"trailing separator", posix, "https://gw/files/", std::nullopt},
      {"NUL", posix, std::string("a.txt\0.exe", 10), "a.txt_.exe"},
      {"control characters", posix, "a\nb\x7f" "c", "a_b_c"},
      {"colon kept on POSIX", posix, "a:b", "a:b"},
      {"stream on Windows", windows, "C:evil.txt", "C_evil.txt"},
      {"reserved characters on Windows", windows, "a<b>c|d?e*f\"g", "a_b_c_d_e_f_g"},
      {"trailing dots and blanks on Windows", windows, "report.txt. .", "report.txt"},
      {"only dots on Windows", windows, "...", std::nullopt},
      {"device name", windows, "CON", "_CON"},
      {"device name with extension", windows, "nul.txt", "_nul.txt"},
      {"numbered device", windows, "com1.log", "_com1.log"},
      {"not a device", windows, "console.txt", "console.txt"},
      {"device names are fine on POSIX", posix, "CON", "CON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(downloadFileName(c.flavor, c.requested), c.kept);
  }
}

TEST(DownloadFileName, NumberedToStandBesideTheName) {
  struct Case {
    const char* name;
    std::string given;
    int n;
    std::string numbered;
  };
  // The number goes before the last dot unless that dot is the first character. In ".config.json"
  // the last dot is at index 7, which gives ".config", " (3)" and ".json"; in ".bashrc" it is at
  // index 0, so the number goes at the end.
  const std::vector<Case> cases = {
      {"the name itself", "report.txt", 0, "report.txt"},
      {"before the extension", "report.txt", 1, "report (1).txt"},
      {"the last extension only", "archive.tar.gz", 2, "archive.tar (2).gz"},
      {"no extension", "README", 1, "README (1)"},
      {"a leading dot starts none", ".bashrc", 1, ".bashrc (1)"},
      {"a hidden file's extension", ".config.json", 3, ".config (3).json"},
      {"blanks and letters beyond ASCII", "Größe 名前.txt", 10, "Größe 名前 (10).txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numberedFileName(c.given, c.n), c.numbered);
  }
}

TEST(FileUri, EncodesEverythingThatCouldEndOrChangeTheUri) {
  // The name contains a literal "%20". Its percent sign must itself be escaped, giving "%2520", or
  // decoding would turn it into a blank and point to another file.
  EXPECT_EQ(fileUriFromPath("/home/bob/a b/O'Brien%20[1].txt"), "file:///home/bob/a%20b/O%27Brien%2520%5B1%5D.txt");
  EXPECT_EQ(fileUriFromPath("/tmp/\xC3\xA9t\xC3\xA9,x\\y\"z"), "file:///tmp/%C3%A9t%C3%A9%2Cx%5Cy%22z");
  // "/%41/" is the telling part here: if the percent sign were left as it is, the way back would
  // yield "/A/".
  for (const std::string path : {"/plain", "/a b/c'd\"e", "/\xC3\xA9/%41/#?;", "/tab\there"}) {
    EXPECT_EQ(pathFromFileUri(fileUriFromPath(path)), path);
  }
}

TEST(FileUri, DecodesOnlyLocalFiles) {
  EXPECT_EQ(pathFromFileUri("file:///a/b%20c"), "/a/b c");
  // The scheme is matched without regard to case, and "localhost" counts as this machine just like
  // an empty host.
  EXPECT_EQ(pathFromFileUri("FILE://localhost/a"), "/a");
  EXPECT_EQ(pathFromFileUri("file://otherhost/a"), std::nullopt);
  EXPECT_EQ(pathFromFileUri("https://example.test/a"), std::nullopt);
  EXPECT_EQ(pathFromFileUri("file:///a%2"), std::nullopt);
  EXPECT_EQ(pathFromFileUri("file:///a%zz"), std::nullopt);
  // A decoded zero byte would cut the path short in any system call that takes a C string, so the
  // whole URI is refused.
  EXPECT_EQ(pathFromFileUri("file:///a%00b"), std::nullopt);
}

TEST(ClipboardPayloads, ListsAreReadInOrder) {
  const std::vector<std::string> expected = {"/a/one.txt", "/b/two 2.txt"};
  // The comment line and the web address are passed over without spoiling the files around them.
  EXPECT_EQ(pathsFromUriList("# copied\r\nfile:///a/one.txt\r\nhttps://x.test/y\r\nfile:///b/two%202.txt\r\n"), expected);
  EXPECT_EQ(pathsFromUriList("file:///a/one.txt\nfile:///b/two%202.txt"), expected);
  // The first line is the verb and not a path. "copy" and "cut" give the same list, so the caller
  // does not learn which one it was.
  EXPECT_EQ(pathsFromGnomeCopiedFiles("copy\nfile:///a/one.txt\nfile:///b/two%202.txt"), expected);
  EXPECT_EQ(pathsFromGnomeCopiedFiles("cut\nfile:///a/one.txt\nfile:///b/two%202.txt\n"), expected);
  EXPECT_TRUE(pathsFromUriList("").empty());
  EXPECT_TRUE(pathsFromUriList("just some text").empty());
  // The two formats end differently: the URI list closes its line with CRLF, the GNOME form has no
  // line break after the last URI.
  EXPECT_EQ(uriListFor("/a/x y"), "file:///a/x%20y\r\n");
  EXPECT_EQ(gnomeCopiedFilesFor("/a/x y"), "copy\nfile:///a/x%20y");
}

TEST(OpenURLTarget, Table) {
  const std::string gw = "https://gw.test:8443";
  EXPECT_EQ(openURLTarget("/api/v1/download/x", gw), "https://gw.test:8443/api/v1/download/x");
  // Empty or blank input opens the gateway itself, which is why the same input without a gateway
  // gives nullopt further down.
  EXPECT_EQ(openURLTarget("", gw), gw);
  EXPECT_EQ(openURLTarget("  \t", gw), gw);
  // Only the surrounding blanks go; the scheme is recognised in any case but handed on as it was
  // written.
  EXPECT_EQ(openURLTarget("  HTTP://Example.test/a  ", gw), "HTTP://Example.test/a");
  EXPECT_EQ(openURLTarget("notepad.exe", gw), std::nullopt);
  EXPECT_EQ(openURLTarget("file:///etc/passwd", gw), std::nullopt);
  EXPECT_EQ(openURLTarget("javascript:alert(1)", gw), std::nullopt);
  // Text with a leading dash could be taken as an option by the program that receives it.
  EXPECT_EQ(openURLTarget("-new-window", gw), std::nullopt);
  EXPECT_EQ(openURLTarget("", ""), std::nullopt);
  EXPECT_EQ(onGateway("/x", "http://g"), "http://g/x");
  EXPECT_EQ(onGateway("http://o/x", "http://g"), "http://o/x");
}

TEST(WindowsCommands, ClipboardThroughPowerShell) {
  const auto read = clipboardFilesCommand();
  EXPECT_EQ(read.program, "powershell.exe");
  // The command exists in two forms, an argument list and a single line with quoting applied, and
  // both are pinned because they can drift apart.
  EXPECT_EQ(read.arguments,
            (std::vector<std::string>{"-NoProfile", "-Command",
                                      "[Console]::OutputEncoding=[Text.UTF8Encoding]::new($false); "
                                      "Get-Clipboard -Format FileDropList | ForEach-Object { $_.FullName }"}));
  EXPECT_EQ(read.commandLine,
            "powershell.exe -NoProfile -Command \"[Console]::OutputEncoding=[Text.UTF8Encoding]::new($false); "
            "Get-Clipboard -Format FileDropList | ForEach-Object { $_.FullName }\"");

  const auto set = setClipboardFileCommand("C:\\Users\\bob\\O'Brien [1].txt");
  // The apostrophe is doubled for PowerShell. The brackets stay as they are, since -LiteralPath
  // does not treat them as wildcards.
  EXPECT_EQ(set.arguments.back(), "Set-Clipboard -LiteralPath 'C:\\Users\\bob\\O''Brien [1].txt'");
  EXPECT_EQ(set.commandLine,
            "powershell.exe -NoProfile -Command \"Set-Clipboard -LiteralPath 'C:\\Users\\bob\\O''Brien [1].txt'\"");
}

TEST(WindowsCommands, EveryQuoteThatEndsAPowerShellStringIsDoubled) {
  // PowerShell ends a single-quoted string at ' and at the typographic single quotes too.
  const std::string typographic = "a\xE2\x80\x98" "b\xE2\x80\x99" "c\xE2\x80\x9A" "d\xE2\x80\x9B" "e";
  EXPECT_EQ(powerShellSingleQuoted(typographic),
            "a\xE2\x80\x98\xE2\x80\x98" "b\xE2\x80\x99\xE2\x80\x99" "c\xE2\x80\x9A\xE2\x80\x9A" "d\xE2\x80\x9B\xE2\x80\x9B" "e");
  // A name crafted to close the string and run a command stays inside it.
  EXPECT_EQ(powerShellSingleQuoted("x\xE2\x80\x99; Remove-Item C:\\ -Recurse; \xE2\x80\x99"),
            "x\xE2\x80\x99\xE2\x80\x99; Remove-Item C:\\ -Recurse; \xE2\x80\x99\xE2\x80\x99");
  // Other characters near the quotes in UTF-8 are left alone (U+2014 EM DASH, U+201C).
  EXPECT_EQ(powerShellSingleQuoted("\xE2\x80\x94\xE2\x80\x9C"), "\xE2\x80\x94\xE2\x80\x9C");
}

TEST(WindowsCommands, ExplorerSelectsAndRundllOpens) {
  const auto reveal = revealFileCommand("C:\\Users\\bob\\Downloads\\my setup.msi");
  EXPECT_EQ(reveal.program, "explorer.exe");
  EXPECT_EQ(reveal.arguments, (std::vector<std::string>{"/select,C:\\Users\\bob\\Downloads\\my setup.msi"}));
  // Only the path is quoted, after "/select,". Ordinary quoting would wrap the whole argument,
  // because it contains a blank.
  EXPECT_EQ(reveal.commandLine, "explorer.exe /select,\"C:\\Users\\bob\\Downloads\\my setup.msi\"");
  // A double quote cannot occur in a Windows file name and would end the quoted path early, so it
  // is dropped.
  EXPECT_EQ(revealFileCommand("C:\\a\"b").commandLine, "explorer.exe /select,\"C:\\ab\"");

  const auto open = openURLCommand("https://gw.test/a b?x=\"1\"");
  EXPECT_EQ(open.program, "rundll32");
  EXPECT_EQ(open.arguments, (std::vector<std::string>{"url.dll,FileProtocolHandler", "https://gw.test/a b?x=\"1\""}));
  EXPECT_EQ(open.commandLine, "rundll32 url.dll,FileProtocolHandler \"https://gw.test/a b?x=\\\"1\\\"\"");
}

}  // namespace
}  // namespace orva

namespace orva {
namespace {

// The encoder copies runs of plain characters in blocks; a character that needs escaping
// must be caught at every position of a block, and a UTF-8 sequence across a block edge
// must stay whole.
TEST(JsonEncoderRuns, EscapesAtEveryPositionOfALongText) {
  // Each pair is the raw text and its encoded form. DEL and valid multi-byte characters pass
  // unchanged, U+2028 is escaped although it is valid UTF-8, and the stray byte FF becomes U+FFFD.
  const std::vector<std::pair<std::string, std::string>> specials = {
      {"<", "\\u003c"}, {">", "\\u003e"}, {"&", "\\u0026"}, {"\"", "\\\""}, {"\\", "\\\\"},
      {"\n", "\\n"}, {std::string(1, '\x01'), "\\u0001"}, {"\x7f", "\x7f"}, {"\xE2\x80\xA8", "\\u2028"},
      {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"}, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}};
  for (const auto& [raw, written] : specials) {
    for (std::size_t at = 0; at < 40; ++at) {
      // The filler always totals 40 characters, so only the position of the special one changes
      // between rounds.
      const std::string text = std::string(at, 'a') + raw + std::string(40 - at, 'b');
      const std::string expected = "\"" + std::string(at, 'a') + written + std::string(40 - at, 'b') + "\"\n";
      ASSERT_EQ(json::encode(boost::json::string(text)), expected) << at << " " << written;
    }
  }
  // Three FB bytes encode to "+/v7", so this is a run of 4000 characters with nothing to escape;
  // the slash in particular must stay bare.
  const std::string base64Text = base64::encode(std::string(3000, '\xfb'));
  EXPECT_EQ(json::encode(boost::json::string(base64Text)), "\"" + base64Text + "\"\n");
}

}  // namespace
}  // namespace orva
