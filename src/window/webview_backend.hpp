#pragma once
// The platform's web view toolkit as the window host uses it. The toolkit lives in a module
// opened at run time (see webview_module.hpp), so a process that shows no window never loads it.

#include <string>

#include "core/result.hpp"
#include "core/web_view_drawing.hpp"
#include "core/window_fit.hpp"

extern "C" {
struct OrvaWebViewModule;
}

namespace orva::window {

struct WebViewWindowSpec {
  std::string title;
  WindowBounds bounds;
  std::string pageURL;
  std::string gatewayURL;
  std::string dataFolder;
  WebViewDrawing drawing = WebViewDrawing::toolkitDefault;
};

class WebViewBackend {
 public:
  // Opens the toolkit module; the error says why it cannot be used.
  static Result<WebViewBackend> open();

  // Connects to the desktop. False when there is no desktop to show a window on.
  bool initialiseDesktop() const;

  // The primary monitor's work area in physical pixels (after initialiseDesktop).
  WorkArea desktopWorkArea() const;

  // The graphics devices the toolkit could draw with (after initialiseDesktop).
  GraphicsDevices graphicsDevices() const;

  // Creates the window with its web view, navigates, and runs the event loop until the user
  // closes it. False, before showing anything, when the web view cannot be created.
  bool runWebViewWindow(const WebViewWindowSpec& spec) const;

 private:
  explicit WebViewBackend(const OrvaWebViewModule& module) : module_(&module) {}

  const OrvaWebViewModule* module_;
};

}  // namespace orva::window
