/*
 * Reduces a requested name to one usable inside a single folder, and derives numbered variants of
 * it. The rejection of unusable names comes last, because cutting and trimming can leave nothing.
 */
#include "core/download_name.hpp"

#include <array>
#include <cctype>

#include "core/text.hpp"

namespace orva {
namespace {

bool isWindowsDeviceName(std::string_view name) {
  // The device names apply with any extension ("con.txt" is the console too).
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  for (auto device : plain) {
    if (equalsIgnoreCase(stem, device)) return true;
  }
  // The digit must be the fourth and last character of the stem: "com1.txt" matches, "COM10" does
  // not.
  if (stem.size() == 4 && (equalsIgnoreCase(stem.substr(0, 3), "COM") || equalsIgnoreCase(stem.substr(0, 3), "LPT")) &&
      stem[3] >= '0' && stem[3] <= '9')
    return true;
  return false;
}

}  // namespace

std::optional<std::string> downloadFileName(PathFlavor flavor, std::string_view requested) {
  const std::size_t cut = requested.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? requested : requested.substr(cut + 1));

  for (char& c : name) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and be replaced, ruining
    // UTF-8 names.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '_';
    if (flavor == PathFlavor::windows && std::string_view("<>:\"|?*").find(c) != std::string_view::npos) c = '_';
  }
  if (flavor == PathFlavor::windows) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (isWindowsDeviceName(name)) name.insert(name.begin(), '_');
  }
  // "docs/" ends here, as its last element is empty.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::string numberedFileName(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  const std::size_t dot = name.rfind('.');
  // With no dot, or only a leading one, the cut is at the end and the number goes last.
  const std::size_t cut = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  return std::string(name.substr(0, cut)) + " (" + std::to_string(n) + ")" + std::string(name.substr(cut));
}

}  // namespace orva
