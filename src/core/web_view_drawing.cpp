#include "core/web_view_drawing.hpp"

namespace orva {

WebViewDrawing chooseWebViewDrawing(const GraphicsDevices& devices) {
  // A desktop EGL cannot even describe gets the toolkit's default: it knows no more than we do.
  if (!devices.probed) return WebViewDrawing::toolkitDefault;
  return devices.hardware > 0 ? WebViewDrawing::toolkitDefault : WebViewDrawing::software;
}

std::string describeWebViewDrawing(const GraphicsDevices& devices, WebViewDrawing drawing) {
  if (drawing == WebViewDrawing::software) {
    return "No graphics device renders in hardware (" + std::to_string(devices.software) +
           " software); the window paints on the CPU";
  }
  if (!devices.probed) return "Graphics devices unknown; the window draws the web view's default way";
  return "Graphics device " + (devices.firstHardwareName.empty() ? std::string("found") : devices.firstHardwareName) +
         "; the window composites on it";
}

}  // namespace orva
