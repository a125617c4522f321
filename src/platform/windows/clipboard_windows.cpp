// The clipboard's file list on Windows, through PowerShell's Get-Clipboard and Set-Clipboard
// (the commands are built in core/windows_commands).
#include "platform/clipboard.hpp"

#include <algorithm>

#include "core/windows_commands.hpp"
#include "platform/filesystem.hpp"
#include "platform/windows/native_path_windows.hpp"
#include "platform/windows/process_launch_windows.hpp"

namespace orva::platform {

Result<std::vector<std::string>> getLocalOSClipboardFiles() {
  ChildRun reading;
  reading.captureOutput = true;
  reading.limit = kClipboardToolLimit;
  auto listed = runWindowsCommand(clipboardFilesCommand(), reading);
  if (!listed) return Error{listed.error()};
  std::string_view text = *listed;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte order mark, if the encoding wrote one
  std::vector<std::string> files;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    std::string path(line);
    auto info = statPath(path);
    if (info && !info->isDir) files.push_back(std::move(path));
  }
  return files;
}

Status setLocalOSClipboardFile(const std::string& path) {
  if (path.empty()) return success();
  // PowerShell runs in our working folder, but the path must name the file outright.
  ChildRun writing;
  writing.limit = kClipboardToolLimit;
  auto copied = runWindowsCommand(setClipboardFileCommand(absolutePath(path)), writing);
  if (!copied) return Error{copied.error()};
  return success();
}

}  // namespace orva::platform
