// Deletions that would take the user's own folders or the whole file system with them are
// refused over the real program, and nothing is touched; deleting inside those folders works.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge_client.hpp"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

class DangerousDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(home() / "keep.txt", "k");
    // Also creates the Downloads folder, as the parent of the file.
    writeFile(client.downloads() / "saved.bin", "s");
    writeFile(home() / "victim.txt", "v");
    fs::create_directory_symlink(home(), home() / "link-to-home");
    fs::create_directory_symlink(home(), home() / "other-link-to-home");
    // Leads to the folder above home, so that ~/up/home reaches home with the link in the middle
    // of the path.
    fs::create_directory_symlink(home().parent_path(), home() / "up");
  }

  const fs::path& home() const { return client.home(); }
  // One file directly in home and one in Downloads stand for the contents; a deletion that went
  // ahead on either folder would take its file along.
  void expectUntouched() const {
    EXPECT_TRUE(fs::exists(home() / "keep.txt"));
    EXPECT_TRUE(fs::exists(client.downloads() / "saved.bin"));
  }

  BridgeClient client;
};

TEST_F(DangerousDelete, TheHomeAndDownloadsFoldersAndRootsAreRefusedUntouched) {
  const std::string homeText = home().string();
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  // The climbing path needs at least as many steps as home is deep; further ones stay at the root.
  // The NUL case gives its length, 10 characters, the NUL and 4 more, because a plain literal
  // would end at the NUL.
  const std::vector<Case> cases = {
      {"tilde", "~", "refusing to delete the home folder"},
      {"tilde slash", "~/", "refusing to delete the home folder"},
      {"home spelt out, untidy", homeText + "//./", "refusing to delete the home folder"},
      {"home by dot-dot", homeText + "/Downloads/..", "refusing to delete the home folder"},
      {"home through a link in the folder above", "~/up/home", "refusing to delete the home folder"},
      {"downloads", "~/Downloads", "refusing to delete the Downloads folder"},
      {"downloads spelt out", client.downloads().string() + "/", "refusing to delete the Downloads folder"},
      {"the folder holding home", home().parent_path().string(), "refusing to delete a folder holding the home folder"},
      {"root", "/", "refusing to delete a file system root"},
      {"root by climbing", "~/../../../../..", "refusing to delete a file system root"},
      // A name that is not there, so that nothing of the system's could go if the rule failed.
      {"a device", "/dev/orva-no-such-device", "refusing to delete a device"},
      // The system would stop reading the name at the NUL and remove keep.txt.
      {"a NUL cutting the name short", std::string("~/keep.txt\0.bak", 15), "invalid path: NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = client.post("/api/local/delete", jsonBody({{"path", c.path}}));
    // Stops at the first case not refused, since the folders the later cases rely on may be gone
    // by then.
    ASSERT_EQ(reply.result_int(), 400) << reply.body();
    EXPECT_EQ(replyObject(reply).at("error").as_string(), c.error);
    expectUntouched();
  }
}

TEST_F(DangerousDelete, InsideThemAndLinksToThemAreDeleted) {
  struct Case {
    const char* name;
    std::string path;
    fs::path gone;
  };
  // Each case has a target of its own, as the deletions are real and add up. With a trailing
  // separator the system would follow the link to home, so that spelling gets a second link.
  const std::vector<Case> cases = {
      {"a file in home", "~/victim.txt", home() / "victim.txt"},
      {"a file in downloads", "~/Downloads/saved.bin", client.downloads() / "saved.bin"},
      {"a link to home, removed as a link", "~/link-to-home", home() / "link-to-home"},
      {"the same with a trailing separator", (home() / "other-link-to-home/").string(), home() / "other-link-to-home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = client.post("/api/local/delete", jsonBody({{"path", c.path}}));
    ASSERT_EQ(reply.result_int(), 200) << reply.body();
    // symlink_status looks at the link itself. Plain exists() would follow it and report on home
    // instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.gone)));
    // Shows that removing a link did not empty the folder it points to.
    EXPECT_TRUE(fs::exists(home() / "keep.txt"));
  }
  // Its only file was deleted above, yet the folder itself must remain.
  EXPECT_TRUE(fs::is_directory(client.downloads()));
}

}  // namespace
}  // namespace orva::test
