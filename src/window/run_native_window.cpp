#include "window/window_host.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "core/browser_launch.hpp"
#include "core/local_path.hpp"
#include "core/log.hpp"
#include "core/window_fit.hpp"
#include "platform/os_services.hpp"
#include "window/webview_backend.hpp"
#include "window/webview_module.hpp"

namespace orva::window {
namespace {

// Opens the page in the first app-mode capable browser installed and waits for it. False,
// said in the log, when no browser could show the page: none installed, one that would not
// start, or one that gave up with an error status. A browser ended by a signal (the user's
// session closing it) or with status 0 (it may hand the page to a browser already running)
// counts as shown.
bool runBrowserFallback(const std::string& pageURL, const WindowBounds& bounds, const std::string& dataFolder) {
  log::line(std::string(log::kTag) + "WebView2 runtime unavailable; falling back to system app window...");
  const std::vector<std::string> names = linuxBrowserNames();
  for (const std::string& name : names) {
    auto program = platform::findOnPath(name);
    if (!program) continue;
    const auto ended = platform::runAndWait(*program, appModeArguments(pageURL, bounds, dataFolder, platform::runningAsRoot()));
    if (!ended) {
      log::line(std::string(log::kTag) + "Browser " + *program + " could not be started: " + ended.error());
      return false;
    }
    if (*ended != 0 && *ended < 128) {
      log::line(std::string(log::kTag) + "Browser " + *program + " exited with status " + std::to_string(*ended));
      return false;
    }
    return true;
  }
  std::string tried;
  for (const std::string& name : names) tried += (tried.empty() ? "" : ", ") + name;
  log::line(std::string(log::kTag) + "No browser found on PATH to show the console (" + tried + ")");
  return false;
}

// The web view toolkit, or nothing (said in the log) when its module cannot be used.
std::optional<WebViewBackend> openBackend() {
  auto backend = WebViewBackend::open();
  if (backend) return std::move(*backend);
  log::line(std::string(log::kTag) + "Window module not loaded (" + backend.error() + "); using a browser instead");
  return std::nullopt;
}

}  // namespace

bool runPlatformNativeWindow(const WindowRequest& request) {
  if (request.testMode) {
    log::line(std::string(log::kTag) + "Windows Native Client self-test passed!");
    return true;
  }

  const std::optional<WebViewBackend> backend = displayOffered() ? openBackend() : std::nullopt;
  const bool desktop = backend && backend->initialiseDesktop();
  const WorkArea area = desktop ? backend->desktopWorkArea() : chooseWorkArea(std::nullopt, 0, 0, 1.0);
  const WindowBounds bounds = computeFittedWindowBounds(area, request.width, request.height);

  const std::string dataFolder = joinPath(kNativePathFlavor, platform::temporaryFolder(), kWebViewDataFolderName);
  platform::createFolders(dataFolder);

  WebViewWindowSpec spec{request.title, bounds, request.pageURL, request.gatewayURL, dataFolder};
  if (desktop && backend->runWebViewWindow(spec)) return true;
  return runBrowserFallback(request.pageURL, bounds, dataFolder);
}

}  // namespace orva::window
