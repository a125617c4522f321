/*
 * Checks lexical path handling for Windows and POSIX rules: tilde expansion, the folder to list,
 * parent, join, clean and base name. The flavor is an argument to these functions, so both rule
 * sets run on whatever system builds the tests. Tables drive the larger groups, and SCOPED_TRACE
 * names the failing row. Expectations are exact strings, so separators, leading dots and blanks
 * count as part of the result.
 */
#include <gtest/gtest.h>

#include "core/local_path.hpp"

namespace orva {
namespace {

constexpr auto W = PathFlavor::windows;
constexpr auto P = PathFlavor::posix;

struct ExpandCase {
  const char* name;
  PathFlavor flavor;
  std::string input;
  std::string home;
  std::string expected;
};

TEST(LocalPath, Expansion) {
  // An empty or blank input means the home folder, and the root stands in when home is empty.
  // Expansion also cleans the path, so "~\..\x" under C:\Users\bob gives C:\Users\x. Input without
  // a leading "~" alone or "~" plus separator keeps its dot-dot segments, though the Windows rules
  // still turn "/" into "\".
  const ExpandCase cases[] = {
      {"win: tilde, no home", W, "~", "", "C:\\"},
      {"win: empty, no home", W, "", "", "C:\\"},
      {"win: blank is empty", W, "  \t", "C:\\Users\\bob", "C:\\Users\\bob"},
      {"win: tilde slash with blanks", W, "  ~/Documents/a.txt ", "C:\\Users\\bob", "C:\\Users\\bob\\Documents\\a.txt"},
      {"win: tilde backslash climbs", W, "~\\..\\x", "C:\\Users\\bob", "C:\\Users\\x"},
      {"win: tilde slash alone", W, "~/", "C:\\Users\\bob\\", "C:\\Users\\bob"},
      {"win: tilde slash, no home", W, "~/a/../b", "", "b"},
      {"win: relative stays relative", W, "docs/a.txt", "C:\\Users\\bob", "docs\\a.txt"},
      {"win: other user's tilde", W, "~bob/x", "C:\\Users\\bob", "~bob\\x"},
      {"win: dot-dot kept when not expanded", W, "C:/a/../b", "C:\\Users\\bob", "C:\\a\\..\\b"},
      {"posix: tilde, no home", P, "~", "", "/"},
      {"posix: tilde slash", P, " ~/Documents/a.txt", "/home/bob", "/home/bob/Documents/a.txt"},
      {"posix: tilde slash climbs", P, "~/../x", "/home/bob", "/home/x"},
      {"posix: cannot climb above root", P, "~/../../../../etc", "/home/bob", "/etc"},
      {"posix: backslash is a name character", P, "~\\x", "/home/bob", "~\\x"},
      {"posix: relative stays", P, "docs/../a", "/home/bob", "docs/../a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expandLocalPath(c.flavor, c.input, c.home), c.expected);
  }
}

TEST(LocalPath, ListingFolderAndParent) {
  EXPECT_EQ(listingFolder(W, "", ""), "C:\\");
  EXPECT_EQ(listingFolder(W, "~", "C:\\Users\\bob"), "C:\\Users\\bob");
  // The forward slash survives here, whereas expandLocalPath would have turned it into a
  // backslash.
  EXPECT_EQ(listingFolder(W, "C:/Users", "C:\\Users\\bob"), "C:/Users");  // no other expansion
  EXPECT_EQ(listingFolder(P, " ~/x", "/home/bob"), " ~/x");
  EXPECT_EQ(listingFolder(P, "", ""), "/");

  const std::tuple<PathFlavor, std::string, std::string> parents[] = {
      {W, "C:\\", "C:\\"},           {W, "C:\\Users", "C:\\"},  {W, "C:/Users/bob", "C:\\Users"},
      {W, "docs", "."},              {W, "C:\\a\\b\\", "C:\\a\\b"}, {W, "\\\\srv\\share\\x", "\\\\srv\\share\\"},
      {P, "/", "/"},                 {P, "/home", "/"},          {P, "/home/bob/", "/home/bob"},
      {P, "docs", "."},              {P, "a//b", "a"},
  };
  for (const auto& [flavor, path, parent] : parents) {
    SCOPED_TRACE(path);
    EXPECT_EQ(parentPath(flavor, path), parent);
  }
}

TEST(LocalPath, JoinCleanAndBase) {
  EXPECT_EQ(joinPath(W, "C:/Users", "a.txt"), "C:\\Users\\a.txt");
  EXPECT_EQ(joinPath(W, "C:\\", "a"), "C:\\a");
  // No separator is added after a bare drive: C:a is relative to the current folder of that drive,
  // while C:\a would start at its root.
  EXPECT_EQ(joinPath(W, "C:", "a"), "C:a");
  EXPECT_EQ(joinPath(W, "\\", "\\server\\x"), "\\server\\x");  // never forms a UNC prefix
  EXPECT_EQ(joinPath(P, "/home/bob/", "/x"), "/home/bob/x");
  EXPECT_EQ(joinPath(P, "", ""), "");
  EXPECT_EQ(cleanPath(W, "C:"), "C:.");
  // The first ".." after "a" cancels it. The next has just the leading ".." before it, which
  // cannot be cancelled, so both stay in front of "b".
  EXPECT_EQ(cleanPath(W, "..\\a\\..\\..\\b"), "..\\..\\b");
  EXPECT_EQ(cleanPath(P, "/../a/./b//"), "/a/b");
  // A relative path whose first element looks like a drive once ".." is resolved stays relative,
  // and cleaning it again changes nothing.
  for (const char* relative : {"x/../C:/Windows", "\xa3/../a:", "./c:"}) {
    SCOPED_TRACE(relative);
    const std::string cleaned = cleanPath(W, relative);
    EXPECT_TRUE(cleaned.starts_with(".\\")) << cleaned;
    EXPECT_EQ(cleanPath(W, cleaned), cleaned);
  }
  // "x" and ".." cancel and leave C:/Windows, which would now read as an absolute path. The
  // leading ".\" keeps it relative.
  EXPECT_EQ(cleanPath(W, "x/../C:/Windows"), ".\\C:\\Windows");
  // With an empty home the rest after "~/" is cleaned as a relative path, so it needs the same
  // ".\" guard.
  EXPECT_EQ(expandLocalPath(W, "~/x/../C:/Windows", ""), ".\\C:\\Windows");
  // POSIX has no drives, so "c:" is an ordinary name and needs no prefix.
  EXPECT_EQ(cleanPath(P, "x/../c:"), "c:");
  EXPECT_EQ(baseName(W, "C:\\Users\\bob\\a.txt"), "a.txt");
  EXPECT_EQ(baseName(W, "C:\\"), "\\");
  EXPECT_EQ(baseName(P, "/home/bob/a.txt"), "a.txt");
  EXPECT_EQ(baseName(P, "/tmp/dir/"), "dir");
}

}  // namespace
}  // namespace orva
