#include "core/file_uri.hpp"

#include "core/text.hpp"

namespace orva {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits at LF, drops a CR before it, and skips empty lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) result.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return result;
}

}  // namespace

std::string fileUriFromPath(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char ch : path) {
    // Unsigned, so the shift below gives a valid index: byte 0xC3 becomes 12 and 3, written "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) || c == '/') {
      uri += ch;
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 0xF];
    }
  }
  return uri;
}

std::optional<std::string> pathFromFileUri(std::string_view uri) {
  uri = trimSpace(uri);
  if (uri.size() < 7 || !equalsIgnoreCase(uri.substr(0, 7), "file://")) return std::nullopt;
  uri.remove_prefix(7);
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && !equalsIgnoreCase(host, "localhost")) return std::nullopt;
  // The slash itself stays, so the path is absolute.
  uri.remove_prefix(slash);

  std::string path;
  path.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    // Both digits must be present: in "/a%4" the sign is at 2 and 2 + 2 reaches the size 4, so it
    // fails.
    if (i + 2 >= uri.size()) return std::nullopt;
    const int high = hexValue(uri[i + 1]), low = hexValue(uri[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char decoded = static_cast<char>(high * 16 + low);
    // A NUL would cut the path short wherever it is used as a C string.
    if (decoded == '\0') return std::nullopt;
    path += decoded;
    i += 2;
  }
  return path;
}

std::string uriListFor(std::string_view path) { return fileUriFromPath(path) + "\r\n"; }

// Percent-encoding turns a line feed in the path into "%0A", so it cannot start a new line.
std::string gnomeCopiedFilesFor(std::string_view path) { return "copy\n" + fileUriFromPath(path); }

std::vector<std::string> pathsFromUriList(std::string_view payload) {
  std::vector<std::string> paths;
  for (std::string_view line : lines(payload)) {
    // front() needs a non-empty line, which lines() ensures.
    if (line.front() == '#') continue;
    if (auto path = pathFromFileUri(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

// The action is dropped, so the result does not tell a cut from a copy.
std::vector<std::string> pathsFromGnomeCopiedFiles(std::string_view payload) {
  std::vector<std::string> paths;
  auto all = lines(payload);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The first line says "copy" or "cut"; it is no URI.
    if (i == 0 && (all[i] == "copy" || all[i] == "cut")) continue;
    if (auto path = pathFromFileUri(all[i])) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace orva
