// The save-as name rule: whatever name the page asks for, the file it yields lies directly in
// the Downloads folder, by the path rules of the same flavour.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/download_name.hpp"
#include "core/local_path.hpp"

namespace {

using orva::PathFlavor;

void require(bool condition) {
  if (!condition) std::abort();
}

void checkFlavor(PathFlavor flavor, std::string_view downloads, std::string_view requested) {
  const auto name = orva::downloadFileName(flavor, requested);
  if (!name) return;
  require(!name->empty() && *name != "." && *name != "..");
  require(name->find_first_of("/\\") == std::string::npos);
  for (char c : *name) require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  if (flavor == PathFlavor::windows) {
    require(name->find_first_of("<>:\"|?*") == std::string::npos);
    require(name->back() != '.' && name->back() != ' ');
  }

  const std::string saved = orva::joinPath(flavor, downloads, *name);
  require(orva::parentPath(flavor, saved) == orva::cleanPath(flavor, downloads));
  require(orva::baseName(flavor, saved) == *name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view requested(reinterpret_cast<const char*>(data), size);
  checkFlavor(PathFlavor::posix, "/home/user/Downloads", requested);
  checkFlavor(PathFlavor::windows, "C:\\Users\\user\\Downloads", requested);
  checkFlavor(PathFlavor::windows, "\\\\server\\share\\Downloads", requested);
  return 0;
}
