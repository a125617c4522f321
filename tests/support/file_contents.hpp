#pragma once
// What tests read back from disk: a file's bytes, a folder's names.

#include <filesystem>
#include <string>
#include <vector>

namespace orva::test {

// The file's bytes; empty when it cannot be read.
std::string fileContent(const std::filesystem::path& path);

// The names in `folder`, sorted; none when it does not exist.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace orva::test
