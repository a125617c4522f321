// The file manager and the browser on Windows: explorer /select and url.dll's
// FileProtocolHandler (the commands are built in core/windows_commands).
#include "platform/desktop_launch.hpp"

#include "core/windows_commands.hpp"
#include "platform/windows/native_path_windows.hpp"
#include "platform/windows/process_launch_windows.hpp"

namespace orva::platform {

void revealFileInOS(const std::string& path) {
  // Explorer does not share our working folder: the path must name the file outright.
  launchWindowsCommand(revealFileCommand(absolutePath(path)));
}

void openURLInBrowser(const std::string& url) { launchWindowsCommand(openURLCommand(url)); }

}  // namespace orva::platform
