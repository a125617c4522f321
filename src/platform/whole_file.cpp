// Reading a whole file through the back end's File, the same on every OS.
#include "platform/filesystem.hpp"

namespace orva::platform {

Result<std::string> readWholeFile(const std::string& path) {
  auto file = File::openForReading(path);
  if (!file) return Error{file.error()};
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    auto n = file->readSome(buffer);
    if (!n) return Error{n.error()};
    if (*n == 0) break;
    content.append(buffer, *n);
  }
  return content;
}

}  // namespace orva::platform
