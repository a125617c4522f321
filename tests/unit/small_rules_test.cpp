// Timestamps, page scripts and browser launch arguments.
#include <gtest/gtest.h>

#include "core/browser_launch.hpp"
#include "core/page_scripts.hpp"
#include "core/rfc3339.hpp"

namespace orva {
namespace {

TEST(Rfc3339, FractionsAndOffsets) {
  // 2024-02-29T13:05:09 as civil seconds.
  const std::int64_t civil = 1709211909;
  EXPECT_EQ(formatRfc3339(civil, 0, 0), "2024-02-29T13:05:09Z");
  // The offset is just written behind the time and does not shift it: 13:05:09 stays although the
  // zone is +01:00. Trailing zeros of the fraction go, so 120000000 ns becomes .12.
  EXPECT_EQ(formatRfc3339(civil, 120000000, 3600), "2024-02-29T13:05:09.12+01:00");
  EXPECT_EQ(formatRfc3339(civil, 1, -(5 * 3600 + 30 * 60)), "2024-02-29T13:05:09.000000001-05:30");
  // One second before 1970 must fall on the previous day, which needs division rounded down and
  // not toward zero.
  EXPECT_EQ(formatRfc3339(-1, 0, 0), "1969-12-31T23:59:59Z");
}

TEST(PageScripts, GatewayLiteralCannotBreakOut) {
  EXPECT_EQ(javascriptStringLiteral("a\"b\\c\n\x01"), R"("a\"b\\c\n\u0001")");
  // The quote in this address would end the string literal and run alert if it were pasted in
  // unescaped.
  const std::string script = gatewayInitScript("http://gw\"+alert(1)+\"");
  EXPECT_NE(script.find(R"("http://gw\"+alert(1)+\"")"), std::string::npos);
  // The quote followed directly by "+" would be the broken-out form, so it must not appear
  // anywhere in the script.
  EXPECT_EQ(script.find(R"("http://gw"+)"), std::string::npos);
  EXPECT_NE(script.find("currentGateway"), std::string::npos);
  EXPECT_NE(nativeGatewayBindingScript("").find("nativeGetDefaultGateway"), std::string::npos);
}

TEST(BrowserLaunch, AppModeArguments) {
  // The four numbers are x, y, width and height, and end up in two separate arguments.
  auto args = appModeArguments("http://127.0.0.1:5/?gateway=x", {77, 42, 1766, 956}, "/tmp/ORVA_Native_Client_WebView2", false);
  const std::vector<std::string> expected = {
      "--app=http://127.0.0.1:5/?gateway=x", "--window-position=77,42", "--window-size=1766,956",
      "--user-data-dir=/tmp/ORVA_Native_Client_WebView2", "--no-first-run", "--no-default-browser-check"};
  EXPECT_EQ(args, expected);
  EXPECT_EQ(appModeArguments("u", {}, "d", true).back(), "--no-sandbox");
}

TEST(BrowserLaunch, WindowsEdgeCandidatesAndQuoting) {
  // The lookup gives a value for LOCALAPPDATA, an empty one for ProgramFiles and nothing for other
  // names. Three candidates are still expected, the first under the usual Program Files (x86)
  // folder.
  auto candidates = windowsEdgeCandidates([](const std::string& name) -> std::optional<std::string> {
    if (name == "LOCALAPPDATA") return "C:\\Users\\bob\\AppData\\Local";
    if (name == "ProgramFiles") return "";
    return std::nullopt;
  });
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0], "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe");
  EXPECT_EQ(candidates[2], "C:\\Users\\bob\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe");
  EXPECT_EQ(quoteWindowsArgument("plain"), "plain");
  EXPECT_EQ(quoteWindowsArgument(""), "\"\"");
  // The final backslash is doubled, or it would escape the closing quote and the argument would
  // run on. Backslashes elsewhere stay single.
  EXPECT_EQ(quoteWindowsArgument("C:\\Program Files\\x\\"), "\"C:\\Program Files\\x\\\\\"");
  EXPECT_EQ(quoteWindowsArgument("say \"hi\""), "\"say \\\"hi\\\"\"");
}

}  // namespace
}  // namespace orva
