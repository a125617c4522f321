/*
 * Assembles JavaScript source from fixed text and the gateway address, which goes in only as a
 * literal from javascriptStringLiteral, so a quote or line break in it cannot end the string
 * early.
 */
#include "core/page_scripts.hpp"

#include <cstdio>

namespace orva {

std::string javascriptStringLiteral(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string gatewayInitScript(std::string_view gatewayURL) {
  const std::string literal = javascriptStringLiteral(gatewayURL);
  return "document.addEventListener('DOMContentLoaded', function () {\n"
         "  var loginGateway = document.getElementById('loginGateway');\n"
         "  if (loginGateway) loginGateway.value = " + literal + ";\n"
         "  var display = document.getElementById('stGatewayDisplayUrl');\n"
         "  if (display) display.textContent = " + literal + ";\n"
         "  window.currentGateway = " + literal + ";\n"
         "  if (typeof window.updateGatewayLabel === 'function') window.updateGatewayLabel();\n"
         "});\n";
}

// The property can be neither reassigned nor redefined, so running this script twice in one window
// would throw on the second run.
std::string nativeGatewayBindingScript(std::string_view gatewayURL) {
  return "(function () {\n"
         "  var gateway = " + javascriptStringLiteral(gatewayURL) + ";\n"
         "  Object.defineProperty(window, 'nativeGetDefaultGateway', {\n"
         "    value: function () { return Promise.resolve(gateway); },\n"
         "    writable: false, configurable: false\n"
         "  });\n"
         "})();\n";
}

}  // namespace orva
