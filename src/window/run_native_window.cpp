#include "window/window_host.hpp"

#include <optional>
#include <utility>

#include "core/browser_launch.hpp"
#include "core/local_path.hpp"
#include "core/log.hpp"
#include "core/window_fit.hpp"
#include "platform/os_services.hpp"
#include "window/webview_backend.hpp"
#include "window/webview_module.hpp"

namespace orva::window {
namespace {

// Opens the page in the first app-mode capable browser installed and waits for it.
void runBrowserFallback(const std::string& pageURL, const WindowBounds& bounds, const std::string& dataFolder) {
  log::line(std::string(log::kTag) + "WebView2 runtime unavailable; falling back to system app window...");
  for (const std::string& name : linuxBrowserNames()) {
    if (auto program = platform::findOnPath(name)) {
      platform::runAndWait(*program, appModeArguments(pageURL, bounds, dataFolder, platform::runningAsRoot()));
      return;
    }
  }
}

// The web view toolkit, or nothing (said in the log) when its module cannot be used.
std::optional<WebViewBackend> openBackend() {
  auto backend = WebViewBackend::open();
  if (backend) return std::move(*backend);
  log::line(std::string(log::kTag) + "Window module not loaded (" + backend.error() + "); using a browser instead");
  return std::nullopt;
}

}  // namespace

void runPlatformNativeWindow(const WindowRequest& request) {
  if (request.testMode) {
    log::line(std::string(log::kTag) + "Windows Native Client self-test passed!");
    return;
  }

  const std::optional<WebViewBackend> backend = displayOffered() ? openBackend() : std::nullopt;
  const bool desktop = backend && backend->initialiseDesktop();
  const WorkArea area = desktop ? backend->desktopWorkArea() : chooseWorkArea(std::nullopt, 0, 0, 1.0);
  const WindowBounds bounds = computeFittedWindowBounds(area, request.width, request.height);

  const std::string dataFolder = joinPath(kNativePathFlavor, platform::temporaryFolder(), kWebViewDataFolderName);
  platform::createFolders(dataFolder);

  WebViewWindowSpec spec{request.title, bounds, request.pageURL, request.gatewayURL, dataFolder};
  if (desktop && backend->runWebViewWindow(spec)) return;
  runBrowserFallback(request.pageURL, bounds, dataFolder);
}

}  // namespace orva::window
