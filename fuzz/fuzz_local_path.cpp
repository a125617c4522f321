// The path rules of the local endpoints, in both flavours: expansion of a path the page sends
// against a home folder, the listing rule, and the lexical helpers they rest on.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/local_path.hpp"
#include "core/text.hpp"

namespace {

using orva::PathFlavor;

void require(bool condition) {
  if (!condition) std::abort();
}

bool isSeparator(PathFlavor flavor, char c) { return c == '/' || (flavor == PathFlavor::windows && c == '\\'); }

// "/x" on POSIX; "C:\x" or "\\server\share\x" on Windows.
bool isAbsolute(PathFlavor flavor, std::string_view path) {
  if (flavor == PathFlavor::posix) return !path.empty() && path[0] == '/';
  const bool drive = path.size() >= 3 && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
                     path[1] == ':' && isSeparator(flavor, path[2]);
  if (drive) return true;
  // UNC: two separators, a server name, a separator and a share name.
  if (path.size() < 5 || !isSeparator(flavor, path[0]) || !isSeparator(flavor, path[1]) ||
      isSeparator(flavor, path[2]) || path[2] == '.')
    return false;
  const std::size_t afterServer = path.find_first_of("/\\", 3);
  return afterServer != std::string_view::npos && afterServer + 1 < path.size() &&
         !isSeparator(flavor, path[afterServer + 1]);
}

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

void checkFlavor(PathFlavor flavor, std::string_view path, std::string_view home) {
  const std::string expanded = orva::expandLocalPath(flavor, path, home);
  // Only "~/" against an unknown home joins two empty elements.
  if (expanded.empty()) require(home.empty());
  if (hasNul(expanded)) require(hasNul(path) || hasNul(home));
  if (flavor == PathFlavor::windows) require(expanded.find('/') == std::string::npos || expanded == home);

  // The forms that name the home folder resolve against it.
  const std::string_view trimmed = orva::trimSpace(path);
  const bool fromHome = trimmed.empty() || trimmed == "~" ||
                        (trimmed.size() >= 2 && trimmed[0] == '~' && isSeparator(flavor, trimmed[1]));
  if (fromHome && isAbsolute(flavor, home)) require(isAbsolute(flavor, expanded));
  if ((trimmed.empty() || trimmed == "~") && home.empty()) require(isAbsolute(flavor, expanded));

  const std::string listed = orva::listingFolder(flavor, path, home);
  if (!path.empty() && path != "~") require(listed == path);
  else require(listed == (home.empty() ? std::string(orva::fallbackRoot(flavor)) : std::string(home)));

  // Cleaning is a fixed point, keeps a path absolute, and never adds a NUL.
  const std::string cleaned = orva::cleanPath(flavor, path);
  require(orva::cleanPath(flavor, cleaned) == cleaned);
  if (isAbsolute(flavor, path)) require(isAbsolute(flavor, cleaned));
  if (!hasNul(path)) require(!hasNul(cleaned));

  const std::string parent = orva::parentPath(flavor, path);
  require(!parent.empty());
  if (isAbsolute(flavor, path)) require(isAbsolute(flavor, parent));
  const std::string base = orva::baseName(flavor, path);
  require(!base.empty());

  const std::string joined = orva::joinPath(flavor, home, path);
  if (isAbsolute(flavor, home)) require(isAbsolute(flavor, joined));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // "home" and "path" are separated by the first "|" (none: an empty home).
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t bar = input.find('|');
  const std::string_view home = bar == std::string_view::npos ? std::string_view{} : input.substr(0, bar);
  const std::string_view path = bar == std::string_view::npos ? input : input.substr(bar + 1);
  checkFlavor(PathFlavor::windows, path, home);
  checkFlavor(PathFlavor::posix, path, home);
  return 0;
}
