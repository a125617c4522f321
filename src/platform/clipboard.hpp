#pragma once
// The file list on the desktop's clipboard, as file managers copy and paste it.

#include <chrono>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace orva::platform {

// How long one clipboard operation may take, all its tools together: a tool that hangs (a
// clipboard owner that never answers) costs the request this much, not a worker for good.
inline constexpr std::chrono::milliseconds kClipboardToolLimit{5000};

// The paths of the files on the clipboard, in the clipboard's order; folders and paths that
// no longer exist are left out. Empty when the clipboard holds no files or there is none; an
// error when the clipboard tool does not answer within kClipboardToolLimit.
Result<std::vector<std::string>> getLocalOSClipboardFiles();

// Puts one file on the clipboard, replacing what was there, so that a paste in the file
// manager pastes the file. Returns once the clipboard holds it, or an error when the tool
// failed or did not answer within kClipboardToolLimit. An empty path, or no desktop, does
// nothing.
Status setLocalOSClipboardFile(const std::string& path);

}  // namespace orva::platform
