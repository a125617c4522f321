/*
 * Cleans, joins, splits and expands paths as text, without touching the file system. Most of it
 * rests on volumeLength, which marks off a Windows drive or share so that the remaining steps
 * never cut into it, and on cleanPath, through which joins and parents pass. The two expansion
 * functions sit on top and put the caller's home folder in place of "~".
 */
#include "core/local_path.hpp"

#include <vector>

#include "core/text.hpp"

namespace orva {
namespace {

bool isSeparator(PathFlavor flavor, char c) {
  return c == '/' || (flavor == PathFlavor::windows && c == '\\');
}

char separator(PathFlavor flavor) { return flavor == PathFlavor::windows ? '\\' : '/'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the volume name at the start of a Windows path: "C:" or "\\server\share".
std::size_t volumeLength(PathFlavor flavor, std::string_view path) {
  if (flavor != PathFlavor::windows) return 0;
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) return 2;
  auto sep = [&](std::size_t i) { return i < path.size() && isSeparator(flavor, path[i]); };
  // Five characters is the shortest form, two separators, a server, a separator and a share of one
  // letter each. A "." in third place marks a device path, which has no share.
  if (path.size() >= 5 && sep(0) && sep(1) && !sep(2) && path[2] != '.') {
    // UNC: \\server\share
    std::size_t n = 3;
    while (n < path.size() && !sep(n)) ++n;
    // The server must be followed by a single separator and a share that is not empty. For
    // \\srv\data\x, `n` stops at 5 here and the function returns 10.
    if (n + 1 >= path.size() || sep(n + 1)) return 0;
    ++n;
    while (n < path.size() && !sep(n)) ++n;
    return n;
  }
  return 0;
}

std::string toNativeSeparators(PathFlavor flavor, std::string text) {
  if (flavor == PathFlavor::windows) {
    for (char& c : text) {
      if (c == '/') c = '\\';
    }
  }
  return text;
}

}  // namespace

std::string_view fallbackRoot(PathFlavor flavor) { return flavor == PathFlavor::windows ? "C:\\" : "/"; }

std::string cleanPath(PathFlavor flavor, std::string_view path) {
  const std::size_t volLen = volumeLength(flavor, path);
  const std::string volume = toNativeSeparators(flavor, std::string(path.substr(0, volLen)));
  std::string_view rest = path.substr(volLen);
  if (rest.empty()) {
    // A volume that starts with a separator is a share and is complete by itself. A bare "C:"
    // means the current folder of that drive, so it becomes "C:." below.
    if (volLen > 1 && isSeparator(flavor, path[0])) return volume;  // UNC share root
    return volume + ".";
  }
  const bool rooted = isSeparator(flavor, rest[0]);

  std::vector<std::string_view> parts;
  std::size_t leadingDotDots = 0;  // ".." kept at the front of a relative path
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && !isSeparator(flavor, rest[end])) ++end;
    std::string_view part = rest.substr(pos, end - pos);
    if (part == "..") {
      // Only a real name can be cancelled, never a ".." that was kept. "a/../../b" drops "a",
      // keeps the second ".." and gives "../b"; in a rooted path the surplus ".." vanishes.
      if (parts.size() > leadingDotDots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
        ++leadingDotDots;
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }

  std::string out = volume;
  if (rooted) out += separator(flavor);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator(flavor);
    out += parts[i];
  }
  if (out.size() == volume.size()) out += '.';
  // "a\..\c:x" must not turn into the drive path "c:x": a relative path stays relative.
  if (volLen == 0 && !rooted && volumeLength(flavor, out) > 0) out.insert(0, ".\\");
  return out;
}

std::string joinPath(PathFlavor flavor, std::string_view dir, std::string_view name) {
  std::string joined;
  for (std::string_view element : {dir, name}) {
    if (element.empty()) continue;
    if (joined.empty()) {
      joined = element;
      continue;
    }
    char last = joined.back();
    if (isSeparator(flavor, last)) {
      // Never let two elements form a UNC prefix.
      while (!element.empty() && isSeparator(flavor, element[0])) element.remove_prefix(1);
    } else if (!(flavor == PathFlavor::windows && last == ':')) {
      // Nothing is added after a drive's colon: "C:" and "x" give "C:x", as a separator would make
      // the path start at the drive's root.
      joined += separator(flavor);
    }
    joined += element;
  }
  if (joined.empty()) return "";
  return cleanPath(flavor, joined);
}

std::string parentPath(PathFlavor flavor, std::string_view path) {
  const std::size_t volLen = volumeLength(flavor, path);
  std::size_t i = path.size();
  while (i > volLen && !isSeparator(flavor, path[i - 1])) --i;
  // The last separator is still included, so "/a" leaves "/" rather than nothing. For "/a/b/" the
  // last separator is the final one, and the result is "/a/b".
  std::string dir = cleanPath(flavor, path.substr(volLen, i - volLen));
  std::string volume = toNativeSeparators(flavor, std::string(path.substr(0, volLen)));
  if (dir == "." && volLen > 2) return volume;  // UNC share
  return volume + dir;
}

std::string baseName(PathFlavor flavor, std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 0 && isSeparator(flavor, path.back())) path.remove_suffix(1);
  // Trailing separators went first, so "C:\" is now "C:", and removing the volume leaves the empty
  // text that stands for a root below.
  path.remove_prefix(volumeLength(flavor, path));
  std::size_t i = path.size();
  while (i > 0 && !isSeparator(flavor, path[i - 1])) --i;
  path.remove_prefix(i);
  if (path.empty()) return std::string(1, separator(flavor));
  return std::string(path);
}

std::string expandLocalPath(PathFlavor flavor, std::string_view path, std::string_view home) {
  std::string_view trimmed = trimSpace(path);
  if (trimmed.empty() || trimmed == "~") {
    return home.empty() ? std::string(fallbackRoot(flavor)) : std::string(home);
  }
  if (trimmed.size() >= 2 && trimmed[0] == '~' && isSeparator(flavor, trimmed[1])) {
    return joinPath(flavor, home, trimmed.substr(2));
  }
  // This form is not cleaned: a ".." in it stays.
  return toNativeSeparators(flavor, std::string(trimmed));
}

std::string listingFolder(PathFlavor flavor, std::string_view path, std::string_view home) {
  // Nothing is trimmed here, and "~/x" is returned as it stands, unlike in expandLocalPath.
  if (path.empty() || path == "~") {
    return home.empty() ? std::string(fallbackRoot(flavor)) : std::string(home);
  }
  return std::string(path);
}

}  // namespace orva
