#pragma once
// Bytes to send and digests to compare them by, for transfers too large to compare whole.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orva::test {

// Random bytes (fixed seed per call site) for content checks.
std::string randomBytes(std::size_t size, unsigned seed);

// SHA-256 of bytes or of a file, as hex.
std::string sha256Hex(std::string_view bytes);
std::string sha256OfFile(const std::filesystem::path& path);

}  // namespace orva::test
