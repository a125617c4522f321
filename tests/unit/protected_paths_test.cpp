/*
 * Checks the rules that refuse to delete roots, devices and a user's main folders, and those that
 * refuse names or paths that are too long. The functions take the path as text along with a
 * flavor, and the folders to protect are passed in, so no real file is touched. A refusal is an
 * optional message, with nullopt meaning that nothing stands in the way. Many rows spell one
 * target in several ways, because a rule that compared raw text would miss them.
 */
#include <gtest/gtest.h>

#include "core/protected_paths.hpp"

namespace orva {
namespace {

constexpr auto W = PathFlavor::windows;
constexpr auto P = PathFlavor::posix;

// The mixed case of "Bob" matters: Windows rows write it as BOB or bob and must still match, while
// /home/Bob on POSIX is a different folder from /home/bob.
const ProtectedFolders kWindowsUser{"C:\\Users\\Bob", "C:\\Users\\Bob\\Downloads"};
const ProtectedFolders kPosixUser{"/home/bob", "/home/bob/Downloads"};

struct RefusalCase {
  const char* name;
  PathFlavor flavor;
  std::string target;
  std::optional<std::string> refusal;  // nullopt: may be removed
};

TEST(ProtectedPaths, DeletionRefusals) {
  const std::string root = "refusing to delete a file system root";
  const std::string home = "refusing to delete the home folder";
  const std::string downloads = "refusing to delete the Downloads folder";
  const std::string holdsHome = "refusing to delete a folder holding the home folder";
  const std::string device = "refusing to delete a device";
  const RefusalCase cases[] = {
      {"posix: root", P, "/", root},
      {"posix: root, repeated separators", P, "///", root},
      {"posix: root reached by dot-dot", P, "/home/../..", root},
      {"posix: root with dots", P, "/./.", root},
      {"posix: home", P, "/home/bob", home},
      {"posix: home, trailing separators", P, "/home/bob//", home},
      {"posix: home through dot segments", P, "/home/./alice/../bob/.", home},
      {"posix: home differs in case", P, "/home/Bob", std::nullopt},
      {"posix: downloads", P, "/home/bob/Downloads/", downloads},
      {"posix: downloads through dot-dot", P, "/home/bob/x/../Downloads", downloads},
      {"posix: the folder holding home", P, "/home", holdsHome},
      {"posix: a file in home", P, "/home/bob/notes.txt", std::nullopt},
      {"posix: a folder in downloads", P, "/home/bob/Downloads/setup", std::nullopt},
      {"posix: a sibling sharing a prefix", P, "/home/bobby", std::nullopt},
      {"posix: a home prefix that is no folder", P, "/home/bo", std::nullopt},
      {"posix: elsewhere", P, "/tmp/x", std::nullopt},
      {"posix: relative", P, "notes.txt", std::nullopt},
      {"posix: a device", P, "/dev/zero", device},
      {"posix: the device folder", P, "/dev/", device},
      {"posix: a device by dot-dot", P, "/tmp/../dev/sda", device},
      {"posix: a backslash is a name character", P, "\\", std::nullopt},
      {"win: drive root", W, "C:\\", root},
      {"win: drive root, forward slash", W, "C:/", root},
      {"win: drive root, lower case", W, "d:\\\\", root},
      {"win: drive alone", W, "C:", root},
      {"win: drive root by dot-dot", W, "C:\\Users\\..\\..", root},
      {"win: current drive's root", W, "\\", root},
      {"win: share root", W, "\\\\server\\share\\", root},
      {"win: share root, forward slashes", W, "//server/share", root},
      {"win: long-path drive root", W, "\\\\?\\C:\\", root},
      {"win: long-path share root", W, "\\\\?\\UNC\\server\\share", root},
      {"win: home", W, "C:\\Users\\Bob", home},
      {"win: home in another case", W, "c:/users/BOB/", home},
      {"win: home with trailing dot and space", W, "C:\\Users\\Bob. ", home},
      {"win: home by long path", W, "\\\\?\\C:\\Users\\bob", home},
      {"win: downloads", W, "C:\\USERS\\bob\\downloads", downloads},
      {"win: users folder holds home", W, "C:\\Users", holdsHome},
      {"win: a file in home", W, "C:\\Users\\Bob\\a.txt", std::nullopt},
      {"win: a folder of the share", W, "\\\\server\\share\\dir", std::nullopt},
      {"win: another drive", W, "D:\\Users\\Bob", std::nullopt},
      {"win: a sibling sharing a prefix", W, "C:\\Users\\Bobby", std::nullopt},
      {"win: device name", W, "CON", device},
      {"win: device name in a folder, with extension", W, "C:\\Users\\Bob\\nul.txt", device},
      {"win: device namespace", W, "\\\\.\\PhysicalDrive0", device},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The home folders follow the row's flavor, since a POSIX home would mean nothing under
    // Windows rules.
    EXPECT_EQ(deletionRefusal(c.flavor, c.target, c.flavor == W ? kWindowsUser : kPosixUser), c.refusal);
  }
}

// Empty folders stand for a user whose home is unknown. An empty home must not match a target or
// count as lying inside one, or ordinary folders would be refused as well.
TEST(ProtectedPaths, WithoutAHomeOnlyRootsAndDevicesAreRefused) {
  EXPECT_TRUE(deletionRefusal(P, "/", {}));
  EXPECT_TRUE(deletionRefusal(P, "/dev/null", {}));
  EXPECT_FALSE(deletionRefusal(P, "/home/bob", {}));
  EXPECT_TRUE(deletionRefusal(W, "C:\\", {}));
  // Refused as the holder of home in the table above, allowed here because no home is known to lie
  // in it.
  EXPECT_FALSE(deletionRefusal(W, "C:\\Users", {}));
}

TEST(ProtectedPaths, DeviceNames) {
  struct Case {
    PathFlavor flavor;
    std::string path;
    bool device;
  };
  // On Windows the last element decides, so dir/Aux is a device but con\file.txt is not. Case, a
  // trailing colon, and whatever follows the first dot are ignored, along with blanks before that
  // dot: "LPT9 .log" counts as LPT9. A port name takes a single digit, so COM and COM10 are plain
  // names. \\.\C:\x is a file on a drive despite its device prefix. On POSIX the path must be
  // absolute and have "dev" as its whole first element.
  const Case cases[] = {
      {W, "CON", true},           {W, "con", true},          {W, "NUL", true},
      {W, "nul.txt", true},       {W, "COM1", true},         {W, "com9:", true},
      {W, "LPT1", true},          {W, "LPT9 .log", true},    {W, "aux.tar.gz", true},
      {W, "PRN.", true},          {W, "CONIN$", true},       {W, "conout$", true},
      {W, "C:\\dir\\con", true},  {W, "dir/Aux", true},      {W, "\\\\.\\COM3", true},
      {W, "\\\\.\\pipe\\x", true}, {W, "CONSOLE", false},    {W, "COM", false},
      {W, "COM10", false},        {W, "LPTX", false},        {W, "icon.png", false},
      {W, "con\\file.txt", false}, {W, "\\\\.\\C:\\x", false}, {W, "null", false},
      {P, "/dev/zero", true},     {P, "/dev/stdin", true},   {P, "//dev//null", true},
      {P, "/device", false},      {P, "dev/zero", false},    {P, "CON", false},
      {P, "/tmp/nul.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isDevicePath(c.flavor, c.path), c.device);
  }
}

TEST(ProtectedPaths, LengthRefusals) {
  const std::string name255(255, 'n');
  // Separates counting characters from counting bytes: the same name fits the Windows limit and
  // breaks the POSIX one.
  const std::string accented255 = [] {
    std::string text;
    for (int i = 0; i < 255; ++i) text += "\xC3\xA9";  // 255 characters, 510 bytes
    return text;
  }();
  // Builds a path of exactly total bytes from elements short enough to pass the name limit, so
  // that just the path limit can refuse it. The loop adds 101 bytes at a time, a separator and 100
  // letters.
  auto deepPath = [](std::size_t total, char separator) {
    std::string path;
    while (path.size() + 101 <= total) path += separator + std::string(100, 'd');
    // The last element fills the rest: for 4095, forty elements make 4040 bytes, then come a
    // separator and 54 letters. The total must not be a multiple of 101, since nothing would be
    // left for the separator and the unsigned length would wrap.
    return path + separator + std::string(total - path.size() - 1, 'f');
  };
  struct Case {
    const char* name;
    PathFlavor flavor;
    std::string path;
    std::optional<std::string> refusal;
  };
  // Rows come in pairs on both sides of a limit: names of 255 and 256, POSIX paths of 4095 and
  // 4096 bytes. The name limit holds for middle elements too, not just the last.
  const Case cases[] = {
      {"posix: name of 255 bytes", P, "/home/bob/" + name255, std::nullopt},
      {"posix: name of 256 bytes", P, "/home/bob/" + name255 + "x", "file name too long"},
      {"posix: long name in the middle", P, "/" + name255 + "xyz/a", "file name too long"},
      {"posix: 255 characters are too many bytes", P, "/" + accented255, "file name too long"},
      {"posix: path of 4095 bytes", P, deepPath(4095, '/'), std::nullopt},
      {"posix: path of 4096 bytes", P, deepPath(4096, '/'), "path too long"},
      {"win: 255 characters", W, "C:\\" + accented255, std::nullopt},
      {"win: 256 characters", W, "C:\\" + accented255 + "x", "file name too long"},
      {"win: 8 KiB path", W, deepPath(8192, '\\'), std::nullopt},
      {"win: path over 32767 characters", W, deepPath(32768, '\\'), "path too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lengthRefusal(c.flavor, c.path), c.refusal);
  }
}

}  // namespace
}  // namespace orva
