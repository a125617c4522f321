/*
 * Reads back whole files and folder listings for tests to compare.
 */
#include "file_contents.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace orva::test {

std::string fileContent(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // Iterating over a missing folder would throw.
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // The directory gives its entries in no particular order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orva::test
