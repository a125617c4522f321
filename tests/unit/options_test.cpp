/*
 * Checks the command-line parser and the usage text against exact results. Arguments go in without
 * the program name, together with the default server address. The parser answers with an outcome,
 * the options and an error text. One test covers lines that lead to a run, another those that end
 * in help or an error, and the wording of messages is compared character by character.
 */
#include <gtest/gtest.h>

#include "core/options.hpp"

namespace orva {
namespace {

// Used both as the parser's default and in the expected usage text, so the two agree on one
// address.
const std::string kDefault = "http://localhost:9080";

TEST(Options, UsageTextIsExact) {
  // The program path is printed as given, options come in alphabetical order, and the string
  // default is quoted while the numbers are not.
  EXPECT_EQ(usageText("/opt/orva/orva-client", kDefault),
            "Usage of /opt/orva/orva-client:\n"
            "  -height int\n"
            "    \tWindow height in pixels (default 780)\n"
            "  -server string\n"
            "    \tORVA Gateway Server URL (default \"http://localhost:9080\")\n"
            "  -test-init\n"
            "    \tTest webview and local server initialization and exit\n"
            "  -width int\n"
            "    \tWindow width in pixels (default 1220)\n");
}

TEST(Options, AcceptedForms) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string server;
    bool testInit;
    std::int64_t width, height;
  };
  // One dash and two mean the same. A value option takes the next argument even if it starts with
  // a dash, so "-server -width" sets the server to "-width". The boolean takes a value just after
  // "=", which leaves "-width 900" intact behind "-test-init". Parsing ends at the first
  // non-option, so "-height=1" after "extra" leaves the height at 780.
  const Case cases[] = {
      {"defaults", {}, kDefault, false, 1220, 780},
      {"one dash, next argument", {"-server", "http://a:1"}, "http://a:1", false, 1220, 780},
      {"two dashes, equals", {"--server=http://b:2"}, "http://b:2", false, 1220, 780},
      {"empty value after equals", {"-server="}, "", false, 1220, 780},
      {"value that looks like an option", {"-server", "-width"}, "-width", false, 1220, 780},
      {"flag alone", {"-test-init"}, kDefault, true, 1220, 780},
      {"flag =false", {"--test-init=false"}, kDefault, false, 1220, 780},
      {"flag =1", {"-test-init=1"}, kDefault, true, 1220, 780},
      {"flag does not take the next argument", {"-test-init", "-width", "900"}, kDefault, true, 900, 780},
      {"integers", {"-width", "1600", "-height=900"}, kDefault, false, 1600, 900},
      {"negative and hex integers", {"-width=-5", "-height=0x10"}, kDefault, false, -5, 16},
      {"stops at first non-option", {"-width=900", "extra", "-height=1"}, kDefault, false, 900, 780},
      {"double dash ends options", {"--", "-width=1"}, kDefault, false, 1220, 780},
      {"lone dash is no option", {"-", "-width=1"}, kDefault, false, 1220, 780},
      {"last one wins", {"-width=1", "-width=2"}, kDefault, false, 2, 780},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseCommandLine(c.args, kDefault);
    // Stops the test on another outcome, since the options mean nothing then, and prints the
    // parser's message to show why.
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::run) << parsed.error;
    EXPECT_EQ(parsed.options.server, c.server);
    EXPECT_EQ(parsed.options.testInit, c.testInit);
    EXPECT_EQ(parsed.options.width, c.width);
    EXPECT_EQ(parsed.options.height, c.height);
  }
}

TEST(Options, HelpAndErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    ParsedCommandLine::Outcome outcome;
    std::string error;
  };
  using O = ParsedCommandLine::Outcome;
  // Messages name the option with one dash however many were typed, so "--colour=red" is reported
  // as "-colour", but a syntax error repeats the whole argument. Twenty nines exceed the 64-bit
  // maximum of about 9.2e18, which is reported as out of range and not as a parse error.
  const Case cases[] = {
      {"-h", {"-h"}, O::help, ""},
      {"--help", {"--help"}, O::help, ""},
      {"help after a good option", {"-width=5", "-help"}, O::help, ""},
      {"unknown", {"-verbose"}, O::error, "flag provided but not defined: -verbose"},
      {"unknown with value", {"--colour=red"}, O::error, "flag provided but not defined: -colour"},
      {"missing value", {"-server"}, O::error, "flag needs an argument: -server"},
      {"bad integer", {"-width", "wide"}, O::error, "invalid value \"wide\" for flag -width: parse error"},
      {"integer overflow", {"-height=99999999999999999999"}, O::error,
       "invalid value \"99999999999999999999\" for flag -height: value out of range"},
      {"bad boolean", {"-test-init=maybe"}, O::error,
       "invalid boolean value \"maybe\" for flag -test-init: parse error"},
      {"three dashes", {"---width=1"}, O::error, "bad flag syntax: ---width=1"},
      {"empty name", {"-=x"}, O::error, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseCommandLine(c.args, kDefault);
    EXPECT_EQ(parsed.outcome, c.outcome);
    // Help leaves the error empty, so a caller can tell it from a failure by the text as well.
    EXPECT_EQ(parsed.error, c.error);
  }
}

}  // namespace
}  // namespace orva
