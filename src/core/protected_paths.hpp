#pragma once
// Paths the endpoints that change files refuse, whatever the page sends: for a deletion a file
// system or drive root, the home folder, the Downloads folder and any folder holding one of
// them, and devices; for any change, names and paths longer than the system takes.
// Pure text rules in both path flavours; the caller passes the folders to protect, and calls
// again with the paths as the file system resolves them (see `physicalTarget` in the bridge).

#include <optional>
#include <string>
#include <string_view>

#include "core/local_path.hpp"

namespace orva {

// The folders whose removal would take the user's own files with it.
struct ProtectedFolders {
  std::string home;
  std::string downloads;
};

// Why `target` must not be removed ("refusing to delete the home folder"), or nullopt when it
// may be. Both sides are compared after a lexical clean (repeated and trailing separators,
// "." and ".."), on Windows without regard to case, with the "\\?\" and "\\.\" prefixes
// dropped and the trailing dots and spaces Windows ignores in a name. A relative target is
// judged only as a root or a device: where it lies depends on the working folder.
std::optional<std::string> deletionRefusal(PathFlavor flavor, std::string_view target,
                                           const ProtectedFolders& folders);

// A device rather than a file: on Windows a reserved name in any folder ("CON", "nul.txt",
// "COM1:", "LPT9 .log") or the "\\.\" device namespace; on POSIX anything under /dev.
bool isDevicePath(PathFlavor flavor, std::string_view path);

// Why the system would refuse `path` for its length, found before anything is tried: a name
// longer than 255 bytes (POSIX) or characters (Windows), or a whole path of 4096 bytes or more
// (POSIX) or over 32767 characters (Windows).
std::optional<std::string> lengthRefusal(PathFlavor flavor, std::string_view path);

}  // namespace orva
