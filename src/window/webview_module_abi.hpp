#pragma once
// The boundary between the program and its web view module (orva-window-gtk.so on Linux;
// on Windows the WebView2 host's slot, orva-window-webview2.dll), which is opened at run
// time only when there is a display to show a window on: the toolkit's
// libraries then load only into processes that use them. Plain C types only, so that the
// two sides share no library state; the module holds no rules of its own (sizes, scripts and
// fallbacks are decided by the program).

#include <cstddef>

extern "C" {

// Raised whenever a field or function below changes meaning.
inline constexpr unsigned kOrvaWebViewModuleVersion = 2;

// The primary monitor in the toolkit's logical pixels, and its scale to physical ones.
struct OrvaMonitorGeometry {
  int found;  // 0 when the display has no monitor
  int workX, workY, workWidth, workHeight;
  int screenWidth, screenHeight;
  int scale;
};

// The graphics devices the toolkit could render on (EGL devices on Linux), by kind.
struct OrvaGraphicsDevices {
  int probed;  // 0 when the devices could not be asked for
  int hardware;
  int software;
  char firstHardwareName[128];  // a DRM render node, or empty
};

// Sizes in physical pixels.
struct OrvaWebViewWindowSpec {
  const char* title;
  int x, y, width, height;
  int minimumWidth, minimumHeight;
  const char* pageURL;
  const char* const* documentStartScripts;
  std::size_t documentStartScriptCount;
  const char* dataFolder;
  int paintOnCpu;  // 1: no accelerated compositing
};

struct OrvaWebViewModule {
  unsigned version;
  // Connects to the display; 0 when there is none to show a window on.
  int (*initialiseDesktop)();
  void (*primaryMonitor)(OrvaMonitorGeometry* geometry);
  void (*graphicsDevices)(OrvaGraphicsDevices* devices);
  // Shows the window and runs its event loop until the user closes it; 0, before showing
  // anything, when the web view cannot be created.
  //
  // The window also answers the page's keyboard grab: the page posts true or false to the
  // script message handler "orvaKeyboardGrab" (window.webkit.messageHandlers on WebKitGTK) and
  // expects back whether the grab is now held. While held, system shortcuts (Alt+Tab, the
  // Windows key, Alt+F4, Ctrl+Alt+arrows) reach the page instead of the desktop; the grab is
  // taken only while the window is active and is dropped when it loses focus or closes. The
  // GTK module does this with a seat grab. On Windows this is a slot: a WebView2 host would
  // offer the same handler from a document-start script and hold the grab with a low-level
  // keyboard hook under the same rules. A module without it leaves the handler out, and the page
  // then hides "⌨️ Capture Keys" and keeps system shortcuts on the desktop.
  int (*runWebViewWindow)(const OrvaWebViewWindowSpec* spec);
};

// The module's one exported symbol, looked up by this name.
const OrvaWebViewModule* orvaWebViewModule();
using OrvaWebViewModuleEntry = decltype(&orvaWebViewModule);
inline constexpr char kOrvaWebViewModuleEntryName[] = "orvaWebViewModule";

}  // extern "C"
