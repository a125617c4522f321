// The file manager and the browser on a Linux desktop: the file manager through its D-Bus
// interface (org.freedesktop.FileManager1), else its folder through xdg-open; web addresses
// through xdg-open.
#include "platform/desktop_launch.hpp"

#include <filesystem>
#include <thread>

#include "core/file_uri.hpp"
#include "core/local_path.hpp"
#include "platform/processes.hpp"

namespace orva::platform {

using namespace std::chrono_literals;

void revealFileInOS(const std::string& path) {
  // Relative paths are relative to our working folder; a URI or another program needs it spelt out.
  std::error_code ec;
  const std::string file = std::filesystem::absolute(path, ec).string();
  if (ec) return;
  std::thread([file] {
    ChildRun call;
    call.limit = 30s;
    // The URI is percent-encoded, so it holds no quote that could end the GVariant string.
    auto shown = runChild("gdbus",
                          {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                           "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                           "['" + fileUriFromPath(file) + "']", "\"\""},
                          call);
    if (!shown) launchInBackground("xdg-open", {parentPath(PathFlavor::posix, file)});
  }).detach();
}

void openURLInBrowser(const std::string& url) { launchInBackground("xdg-open", {url}); }

}  // namespace orva::platform
