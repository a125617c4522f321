#pragma once
// Path rules of the local endpoints, in a Windows flavour (drive letters, "\" separators,
// "C:\" as the fallback root) and a POSIX flavour ("/" for both). Pure text functions: the
// caller passes the home folder, so every rule is testable on any OS.

#include <string>
#include <string_view>

namespace orva {

enum class PathFlavor { windows, posix };

#ifdef _WIN32
inline constexpr PathFlavor kNativePathFlavor = PathFlavor::windows;
#else
inline constexpr PathFlavor kNativePathFlavor = PathFlavor::posix;
#endif

// "C:\" or "/": where an empty or unknown home folder sends the user.
std::string_view fallbackRoot(PathFlavor flavor);

// Lexical clean: separators normalised, repeats collapsed, "." dropped, ".." resolved
// (never above a root), "." for an empty result.
std::string cleanPath(PathFlavor flavor, std::string_view path);

// Joins two elements with one separator and cleans the result; empty elements are skipped.
std::string joinPath(PathFlavor flavor, std::string_view dir, std::string_view name);

// Everything before the last separator, cleaned; the parent of a root is the root.
std::string parentPath(PathFlavor flavor, std::string_view path);

// The last element ("." for an empty path, the root for a root).
std::string baseName(PathFlavor flavor, std::string_view path);

// Expansion of a path sent by the page: trims white space; "", "~" -> home (or the root);
// "~/rest" (and "~\rest" on Windows) -> home joined with rest; otherwise the text as is,
// with "/" turned into "\" on Windows.
std::string expandLocalPath(PathFlavor flavor, std::string_view path, std::string_view home);

// The listing endpoint's smaller rule: "" or "~" -> home (or the root); anything else unchanged.
std::string listingFolder(PathFlavor flavor, std::string_view path, std::string_view home);

}  // namespace orva
