// The web view toolkit is a module the program opens only when a display is offered; whenever
// it cannot show a window (no display, module missing, display unreachable) the page opens in
// the browser fallback, and the toolkit's libraries stay out of a process that shows no window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "running_client.hpp"
#include "temp_dir.hpp"

namespace orva::test {
namespace {

bool mapsLibrary(pid_t pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

bool logged(ChildProcess& process, const std::string& text) {
  for (const auto& line : process.lines(true)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(WindowModule, OpenedOnlyForADisplayAndEveryFailureFallsBackToTheBrowser) {
  // A copy of the program alone in a folder, without the module that is built beside it.
  TempDir lonely;
  const auto programCopy = lonely.path() / "orva-client";
  std::filesystem::copy_file(clientProgram(), programCopy);
  // A Wayland display socket that does not exist: the toolkit finds no desktop there.
  const std::string unreachable = (lonely.path() / "no-such-display").string();

  struct Case {
    std::string name;
    std::string program;
    std::optional<std::string> waylandDisplay;
    bool moduleLoaded;
    bool saysModuleMissing;
    bool saysDisplayUnopened;
  };
  const Case cases[] = {
      {"no display", "", std::nullopt, false, false, false},
      {"display but no module beside the program", programCopy.string(), unreachable, false, true, false},
      {"module loaded but the display unreachable", "", unreachable, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientOptions options;
    options.program = c.program;
    options.environment.emplace("WAYLAND_DISPLAY", c.waylandDisplay);
    RunningClient client(options);
    ASSERT_TRUE(client.process().waitForLine("stand-in browser started"));
    const pid_t pid = client.process().pid();
    EXPECT_EQ(mapsLibrary(pid, "orva-window-gtk.so"), c.moduleLoaded);
    EXPECT_EQ(mapsLibrary(pid, "libwebkit2gtk"), c.moduleLoaded);
    EXPECT_EQ(mapsLibrary(pid, "libgtk-3"), c.moduleLoaded);
    EXPECT_EQ(logged(client.process(), "[ORVA Client] Window module not loaded ("), c.saysModuleMissing);
    EXPECT_EQ(logged(client.process(), "[ORVA Client] The window module could not open the display; using a browser instead"),
              c.saysDisplayUnopened);
    EXPECT_TRUE(logged(client.process(), "falling back to system app window"));
  }
}

}  // namespace
}  // namespace orva::test
