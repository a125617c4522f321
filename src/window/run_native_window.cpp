#include "window/window_host.hpp"

#include <string>

#include "core/browser_launch.hpp"
#include "core/local_path.hpp"
#include "core/log.hpp"
#include "core/web_view_drawing.hpp"
#include "core/window_fit.hpp"
#include "platform/os_services.hpp"
#include "window/desktop_session.hpp"

namespace orva::window {
namespace {

// Opens the page in the first app-mode capable browser present and waits for it. False,
// said in the log, when no browser could show the page: none present, one that would not
// start, or one that gave up with an error status. A browser ended by a signal (the user's
// session closing it) or with status 0 (it may hand the page to a browser already running)
// counts as shown.
bool runBrowserFallback(const std::string& pageURL, const WindowBounds& bounds, const std::string& dataFolder) {
  log::line(std::string(log::kTag) + "WebView2 runtime unavailable; falling back to system app window...");
  const FallbackBrowsers browsers = findFallbackBrowsers();
  if (browsers.present.empty()) {
    log::line(std::string(log::kTag) + "No browser found " + browsers.where + " to show the console (" +
                  browsers.sought + ")");
    return false;
  }
  const std::string& program = browsers.present.front();
  const auto ended = platform::runAndWait(program, appModeArguments(pageURL, bounds, dataFolder, platform::runningAsRoot()));
  if (!ended) {
    log::line(std::string(log::kTag) + "Browser " + program + " could not be started: " + ended.error());
    return false;
  }
  if (*ended != 0 && *ended < 128) {
    log::line(std::string(log::kTag) + "Browser " + program + " exited with status " + std::to_string(*ended));
    return false;
  }
  return true;
}

}  // namespace

bool runPlatformNativeWindow(const WindowRequest& request) {
  if (request.testMode) {
    log::line(std::string(log::kTag) + "Windows Native Client self-test passed!");
    return true;
  }

  const DesktopSession desktop = openDesktopSession();
  const WindowBounds bounds = computeFittedWindowBounds(desktop.workArea, request.width, request.height);

  const std::string dataFolder = joinPath(kNativePathFlavor, platform::temporaryFolder(), kWebViewDataFolderName);
  platform::createFolders(dataFolder);

  if (desktop.webView) {
    const GraphicsDevices devices = desktop.webView->graphicsDevices();
    const WebViewDrawing drawing = chooseWebViewDrawing(devices);
    log::line(std::string(log::kTag) + describeWebViewDrawing(devices, drawing));
    const WebViewWindowSpec spec{request.title, bounds, request.pageURL, request.gatewayURL, dataFolder, drawing};
    if (desktop.webView->runWebViewWindow(spec)) return true;
  }
  return runBrowserFallback(request.pageURL, bounds, dataFolder);
}

}  // namespace orva::window
