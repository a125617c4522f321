/*
 * Checks how a request path is matched to a route pattern, when it is redirected, and how it is
 * decoded and encoded. A decision holds either the index of a pattern or a path to redirect to.
 */
#include <gtest/gtest.h>

#include "core/route_match.hpp"

namespace orva {
namespace {

// A pattern ending in "/" matches whatever lies below it, and one without matches just itself. "/"
// therefore catches what the others leave.
const std::vector<std::string> kPatterns = {
    "/", "/api/local/info", "/api/local/list", "/api/v1/", "/public/", "/scripts/",
};

TEST(RouteMatch, LongestPatternWins) {
  const std::pair<std::string, std::string> cases[] = {
      {"/", "/"},
      {"/api/local/info", "/api/local/info"},
      {"/api/local/info/", "/"},  // exact patterns do not match below themselves
      {"/api/local/unknown", "/"},
      {"/api/v1/", "/api/v1/"},
      {"/api/v1/streamers", "/api/v1/"},
      {"/public/pkg/agent.msi", "/public/"},
      {"/favicon.ico", "/"},
      {"/API/V1/streamers", "/"},  // patterns are case-sensitive
  };
  for (const auto& [path, pattern] : cases) {
    SCOPED_TRACE(path);
    auto decision = decideRoute(kPatterns, path);
    // The index is dereferenced next, so the test must stop here if there is none.
    ASSERT_TRUE(decision.route);
    EXPECT_EQ(kPatterns[*decision.route], pattern);
  }
}

TEST(RouteMatch, Redirects) {
  // A path is redirected when cleaning changes it, or when adding a slash makes it a subtree
  // pattern: "/api/v1" goes to "/api/v1/" although "/" would match.
  const std::pair<std::string, std::string> cases[] = {
      {"/api/v1", "/api/v1/"},
      {"/public", "/public/"},
      {"/scripts", "/scripts/"},
      {"/api//v1/x", "/api/v1/x"},
      {"/api/v1/../local/info", "/api/local/info"},
      {"/./api/local/list", "/api/local/list"},
      {"/a/b/", "/a/b/"},  // clean, trailing slash kept: no redirect (checked below)
      {"/..", "/"},
      {"/api/v1/x/.", "/api/v1/x"},
  };
  for (const auto& [path, target] : cases) {
    SCOPED_TRACE(path);
    auto decision = decideRoute(kPatterns, path);
    if (path == target) {
      EXPECT_TRUE(decision.route);
    } else {
      ASSERT_FALSE(decision.route);
      EXPECT_EQ(decision.redirectPath, target);
    }
  }
}

TEST(RouteMatch, PathDecodingAndEncoding) {
  EXPECT_EQ(decodeRequestPath("/api/local/%69nfo"), "/api/local/info");
  // "+" stays as it is, since it means a blank in form data but not in a path.
  EXPECT_EQ(decodeRequestPath("/a%20b+c"), "/a b+c");
  EXPECT_FALSE(decodeRequestPath("/bad%zz"));
  EXPECT_EQ(encodeRequestPath("/a b/\"<x>\""), "/a%20b/%22%3Cx%3E%22");
}

}  // namespace
}  // namespace orva
