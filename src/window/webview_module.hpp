#pragma once
// Finding and opening the web view module installed beside the program.

#include "core/result.hpp"

extern "C" {
struct OrvaWebViewModule;
}

namespace orva::window {

// True when the environment names a display (X11 or Wayland) a window could go to.
bool displayOffered();

// Opens the module next to the running executable and checks that it speaks this program's
// version of the boundary. The module stays loaded for the life of the process.
Result<const OrvaWebViewModule*> openWebViewModule();

}  // namespace orva::window
