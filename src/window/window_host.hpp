#pragma once
// The desktop window that shows the page. No OS headers here: each back end lives in its
// own file.

#include <cstdint>
#include <string>

namespace orva::window {

struct WindowRequest {
  std::string title;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string pageURL;
  std::string gatewayURL;
  bool testMode = false;
};

// Opens the window on the page and returns when the user has closed it. Without a web view
// the page opens in a browser's app mode instead, and the call returns when that browser
// exits (at once when none is installed). False when nothing could show the page (the reason
// is in the log). In test mode it only logs that the self-test passed. Must run on the main
// thread.
bool runPlatformNativeWindow(const WindowRequest& request);

}  // namespace orva::window
