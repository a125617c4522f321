#include "core/protected_paths.hpp"

#include <array>
#include <vector>

namespace orva {
namespace {

bool isSeparator(PathFlavor flavor, char c) { return c == '/' || (flavor == PathFlavor::windows && c == '\\'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lowerAscii(text.substr(0, prefix.size())) == lowerAscii(prefix);
}

// Windows long-path and device-namespace prefixes name the same files without them:
// "\\?\C:\x" is "C:\x", "\\?\UNC\server\share" is "\\server\share", "\\.\C:\" is "C:\".
std::string withoutNamespacePrefix(std::string_view path) {
  auto sep = [&](std::size_t i) { return i < path.size() && (path[i] == '\\' || path[i] == '/'); };
  if (path.size() >= 4 && sep(0) && sep(1) && (path[2] == '?' || path[2] == '.') && sep(3)) {
    std::string_view rest = path.substr(4);
    if (startsWithIgnoreCase(rest, "UNC") && rest.size() > 3 && (rest[3] == '\\' || rest[3] == '/'))
      return "\\\\" + std::string(rest.substr(4));
    return std::string(rest);
  }
  return std::string(path);
}

// Windows ignores trailing dots and spaces in a name: "bob. " opens "bob".
std::string withoutTrailingDotsAndSpaces(std::string_view path) {
  std::string out;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = pos;
    while (end < path.size() && !isSeparator(PathFlavor::windows, path[end])) ++end;
    std::string_view part = path.substr(pos, end - pos);
    if (part != "." && part != "..") {
      while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
    }
    out += part;
    if (end < path.size()) out += path[end];
    pos = end + 1;
  }
  return out;
}

// The form two paths are compared in.
std::string comparable(PathFlavor flavor, std::string_view path) {
  if (flavor == PathFlavor::posix) return cleanPath(flavor, path);
  return lowerAscii(cleanPath(flavor, withoutTrailingDotsAndSpaces(withoutNamespacePrefix(path))));
}

bool isAbsolute(PathFlavor flavor, std::string_view cleaned) {
  if (flavor == PathFlavor::posix) return cleaned.starts_with('/');
  // "C:\..." or "\\server\share..."; "\x" (the current drive's root) counts as well.
  return (cleaned.size() >= 3 && cleaned[1] == ':' && cleaned[2] == '\\') || cleaned.starts_with('\\');
}

// A root has itself as its parent: "/", "C:\", "\\server\share", "\". "C:" alone (the
// current folder of drive C) is treated as one too, since it can name the whole drive.
bool isRoot(PathFlavor flavor, std::string_view cleaned) {
  if (cleaned == "." || cleaned == "..") return false;
  if (flavor == PathFlavor::windows && cleaned.size() == 3 && cleaned[1] == ':' && cleaned[2] == '.') return true;
  return parentPath(flavor, cleaned) == cleaned;
}

// Whether `folder` is `path` or one of the folders above it (both in comparable form).
bool holds(PathFlavor flavor, std::string_view folder, std::string_view path) {
  if (folder.empty() || path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
  if (path.size() == folder.size()) return true;
  return isSeparator(flavor, folder.back()) || isSeparator(flavor, path[folder.size()]);
}

bool isReservedWindowsName(std::string_view element) {
  // The device part ends at the first dot or colon ("nul.txt", "COM1:"); Windows also ignores
  // trailing spaces before it ("LPT9 .log").
  element = element.substr(0, element.find_first_of(".:"));
  while (!element.empty() && element.back() == ' ') element.remove_suffix(1);
  const std::string name = lowerAscii(element);
  static constexpr std::array<std::string_view, 6> plain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (std::string_view reserved : plain) {
    if (name == reserved) return true;
  }
  return name.size() == 4 && (name.starts_with("com") || name.starts_with("lpt")) && name[3] >= '0' && name[3] <= '9';
}

}  // namespace

std::optional<std::string> deletionRefusal(PathFlavor flavor, std::string_view target,
                                           const ProtectedFolders& folders) {
  if (isDevicePath(flavor, target)) return "refusing to delete a device";
  const std::string path = comparable(flavor, target);
  if (isRoot(flavor, path)) return "refusing to delete a file system root";
  if (!isAbsolute(flavor, path)) return std::nullopt;

  struct Named {
    const std::string& folder;
    const char* itself;
  };
  for (const Named& named : {Named{folders.home, "the home folder"}, Named{folders.downloads, "the Downloads folder"}}) {
    if (named.folder.empty()) continue;
    const std::string folder = comparable(flavor, named.folder);
    if (path == folder) return std::string("refusing to delete ") + named.itself;
    if (holds(flavor, path, folder)) return std::string("refusing to delete a folder holding ") + named.itself;
  }
  return std::nullopt;
}

bool isDevicePath(PathFlavor flavor, std::string_view path) {
  if (flavor == PathFlavor::posix) {
    const std::string cleaned = cleanPath(flavor, path);
    return cleaned == "/dev" || cleaned.starts_with("/dev/");
  }
  auto sep = [&](std::size_t i) { return i < path.size() && isSeparator(flavor, path[i]); };
  if (path.size() >= 4 && sep(0) && sep(1) && path[2] == '.' && sep(3)) {
    // "\\.\C:\..." is an ordinary drive path; anything else there is a device.
    const std::string_view rest = path.substr(4);
    const bool drivePath = rest.size() >= 2 && rest[1] == ':' && (rest.size() == 2 || sep(6));
    if (!drivePath) return true;
  }
  return isReservedWindowsName(baseName(flavor, withoutTrailingDotsAndSpaces(path)));
}

std::optional<std::string> lengthRefusal(PathFlavor flavor, std::string_view path) {
  // Windows counts UTF-16 units; counting code points (bytes that start one) is close enough
  // below the astral planes, and errs on the side of letting the system decide.
  const auto length = [flavor](std::string_view text) {
    if (flavor == PathFlavor::posix) return text.size();
    std::size_t points = 0;
    for (unsigned char c : text) points += (c & 0xC0) != 0x80;
    return points;
  };
  const std::size_t pathLimit = flavor == PathFlavor::posix ? 4095 : 32767;
  if (length(path) > pathLimit) return "path too long";
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = pos;
    while (end < path.size() && !isSeparator(flavor, path[end])) ++end;
    if (length(path.substr(pos, end - pos)) > 255) return "file name too long";
    pos = end + 1;
  }
  return std::nullopt;
}

}  // namespace orva
