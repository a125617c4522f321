#pragma once
// Handing things to the desktop: the file manager and the default browser. Both return at
// once; the launched program runs in the background and its outcome is not observed.

#include <string>

namespace orva::platform {

// Opens a file-manager window on the file's folder with the file selected.
void revealFileInOS(const std::string& path);

// Opens a web address in the default browser.
void openURLInBrowser(const std::string& url);

}  // namespace orva::platform
