#pragma once
// The file list on the desktop's clipboard, as file managers copy and paste it.

#include <string>
#include <vector>

namespace orva::platform {

// The paths of the files on the clipboard, in the clipboard's order; folders and paths that
// no longer exist are left out. Empty when the clipboard holds no files or cannot be read.
std::vector<std::string> getLocalOSClipboardFiles();

// Puts one file on the clipboard, replacing what was there, so that a paste in the file
// manager pastes the file. Returns once the clipboard holds it; failures are not reported.
// An empty path does nothing.
void setLocalOSClipboardFile(const std::string& path);

}  // namespace orva::platform
