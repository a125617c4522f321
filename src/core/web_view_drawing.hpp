#pragma once
// How the web view draws, from the graphics devices the desktop offers. Compositing through a
// software GL rasteriser (Mesa's llvmpipe on a machine without a GPU: virtual desktops, thin
// clients, Xvfb) costs far more than painting on the CPU: a 1080p session drew 4 frames per
// second composited and over 50 painted. Without a device that renders in hardware, the web
// view therefore paints on the CPU.

#include <string>

namespace orva {

// The EGL devices found, by kind; `probed` is false when EGL could not be asked at all.
struct GraphicsDevices {
  bool probed = false;
  int hardware = 0;
  int software = 0;
  std::string firstHardwareName;  // a DRM render node, when one is known
};

enum class WebViewDrawing {
  toolkitDefault,  // the toolkit's own choice (accelerated compositing with a GPU)
  software,        // no accelerated compositing
};

WebViewDrawing chooseWebViewDrawing(const GraphicsDevices& devices);

// The log line that says which way the window draws and why.
std::string describeWebViewDrawing(const GraphicsDevices& devices, WebViewDrawing drawing);

}  // namespace orva
