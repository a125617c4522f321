/*
 * Pins down how gateway addresses are cleaned up, ordered for probing, chosen when no probe
 * succeeds and carried in the page's URL. Normalising adds a missing scheme, whereas the probing
 * and fallback cases expect the address without one.
 */
#include <gtest/gtest.h>

#include "core/gateway_url.hpp"

namespace orva {
namespace {

TEST(GatewayURL, Normalisation) {
  const std::pair<std::string, std::string> cases[] = {
      {"  127.0.0.1:9443///  ", "http://127.0.0.1:9443"},
      {"https://gw.example:9080/", "https://gw.example:9080"},
      {"HTTP://gw:9080", "http://HTTP://gw:9080"},  // the scheme test is case-sensitive
      {"http://gw:9080/base//", "http://gw:9080/base"},
      {"///", ""},
      {"", ""},
      {"\xC2\xA0gw:1\xE3\x80\x80", "http://gw:1"},  // Unicode blanks are white space too
      {"gw with space", "http://gw with space"},
      {"gw:9080 / /\t", "http://gw:9080"},  // blanks between trailing slashes
      {"  http://x:908 ///  ", "http://x:908"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(normalizeGatewayURL(input), expected);
    EXPECT_EQ(normalizeGatewayURL(expected), expected);  // a stored address stays as it is
  }
}

TEST(GatewayURL, CandidatesInProbingOrder) {
  const GatewayPresets presets{"http://localhost:9080", "127.0.0.2", "127.0.0.3"};
  const std::vector<std::string> builtIn = {"http://127.0.0.1:9080", "http://127.0.0.2:9080",
                                            "http://127.0.0.3:9080", "http://localhost:9080"};
  EXPECT_EQ(gatewayCandidates("", presets), builtIn);
  // An address equal to a preset adds no fifth candidate and does not move to the front.
  EXPECT_EQ(gatewayCandidates("http://localhost:9080", presets), builtIn);
  auto five = gatewayCandidates("gw.example:9080/", presets);
  // Stops the test before five[0] is read from a list that may be too short.
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[0], "gw.example:9080/");  // probed as passed
  EXPECT_EQ(std::vector<std::string>(five.begin() + 1, five.end()), builtIn);
}

TEST(GatewayURL, FallbackWhenNothingAnswers) {
  EXPECT_EQ(fallbackGatewayURL(""), "http://127.0.0.1:9080");
  // The trailing slashes go, but no scheme is added.
  EXPECT_EQ(fallbackGatewayURL("gw.example:9080//"), "gw.example:9080");
}

TEST(GatewayURL, PageURLCarriesTheGatewayFullyEscaped) {
  EXPECT_EQ(pageURL(51234, "http://127.0.0.1:9080"), "http://127.0.0.1:51234/?gateway=http%3A%2F%2F127.0.0.1%3A9080");
  // A blank becomes "+", while the tilde, underscore, dot and hyphen stay unescaped.
  EXPECT_EQ(escapeQueryComponent("https://gw:9443/base path?a=b&c~d_e.f-g"),
            "https%3A%2F%2Fgw%3A9443%2Fbase+path%3Fa%3Db%26c~d_e.f-g");
  EXPECT_EQ(escapeQueryComponent("\xC3\xA9"), "%C3%A9");
}

}  // namespace
}  // namespace orva
