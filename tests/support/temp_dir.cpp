/*
 * Creates a uniquely named temporary folder, writes files into it for tests and removes the whole
 * tree on destruction.
 */
#include "temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace orva::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orva-test-XXXXXX").string();
  // mkdtemp replaces the X's inside `pattern` itself, so afterwards it holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code a failed removal is ignored rather than thrown from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& content) const {
  auto target = path_ / relative;
  std::filesystem::create_directories(target.parent_path());
  // The temporary stream is closed when the statement ends, so the content is written out before
  // the path is returned.
  std::ofstream(target, std::ios::binary) << content;
  return target;
}

}  // namespace orva::test
