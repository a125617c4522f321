#include "bridge/folder_changes.hpp"

#include <boost/json/object.hpp>

#include <filesystem>

#include "core/download_name.hpp"
#include "core/json_codec.hpp"
#include "core/local_path.hpp"
#include "core/protected_paths.hpp"
#include "core/text.hpp"
#include "net/replies.hpp"
#include "platform/file_changes.hpp"
#include "platform/filesystem.hpp"
#include "platform/os_services.hpp"

namespace orva::bridge {
namespace {

using net::http::status;

// A "path" sent by the page, expanded; an error when it is blank, too long, or holds a NUL,
// where the system would cut it short ("/\0/home/x" would name "/").
Result<std::string> expandedRequestPath(const std::string& text) {
  if (trimSpace(text).empty()) return Error{"missing path"};
  if (text.find('\0') != std::string::npos) return Error{"invalid path: NUL byte"};
  std::string path = expandLocalPath(kNativePathFlavor, text, platform::homeFolder());
  if (auto tooLong = lengthRefusal(kNativePathFlavor, path)) return Error{*tooLong};
  return path;
}

// The expanded "path" of a mkdir or delete request; "missing path" too when the body cannot be
// decoded.
Result<std::string> requestedPath(const net::Request& request) {
  auto fields = json::decodeRequest(request.body(), {{"path", json::FieldKind::text}});
  if (!fields) return Error{"missing path"};
  return expandedRequestPath(fields->text("path"));
}

// The path with its trailing separators dropped, so that a link named with one ("link/") is
// removed as a link: the system would otherwise take the folder it points to.
std::string withoutTrailingSeparators(std::string path) {
  const auto isSeparator = [](char c) { return c == '/' || (kNativePathFlavor == PathFlavor::windows && c == '\\'); };
  while (path.size() > 1 && isSeparator(path.back()) && !(path.size() == 3 && path[1] == ':')) path.pop_back();
  return path;
}

// What the file system removes for `path`: its folder with every link (and "..") resolved,
// and its last element as it is, since a link there is removed, not followed. nullopt when the
// folder does not exist, and so neither does anything to remove.
std::optional<std::string> physicalTarget(const std::string& path) {
  const std::filesystem::path given(path);
  std::error_code ec;
  const auto folder = std::filesystem::canonical(given.has_parent_path() ? given.parent_path() : ".", ec);
  if (ec) return std::nullopt;
  return (folder / given.filename()).string();
}

// A folder as the file system resolves it, or as given when it does not exist.
std::string physicalFolder(const std::string& path) {
  std::error_code ec;
  const auto resolved = std::filesystem::canonical(path, ec);
  return ec ? path : resolved.string();
}

// Why `path` must stay, judged on its text and again on what it resolves to, so that neither
// "/home/bob/../bob" nor a link in a folder above it reaches the home folder.
std::optional<std::string> deletionRefusal(const std::string& path) {
  const std::string home = platform::homeFolder();
  const std::string downloads = joinPath(kNativePathFlavor, home, "Downloads");
  if (auto refused = deletionRefusal(kNativePathFlavor, path, {home, downloads})) return refused;
  const auto physical = physicalTarget(path);
  if (!physical) return std::nullopt;
  return deletionRefusal(kNativePathFlavor, *physical, {physicalFolder(home), physicalFolder(downloads)});
}

// Numbered names tried beside a taken one before a rename gives up.
constexpr int kNumberedNames = 1000;

net::Response donePath(const std::string& path) {
  return net::jsonReply(json::sortedObject(boost::json::object{{"path", path}, {"success", true}}));
}

}  // namespace

net::Response handleLocalFileMkdir(const net::Request& request) {
  const auto path = requestedPath(request);
  if (!path) return net::errorReply(status::bad_request, path.error());
  if (auto made = platform::makeFolders(*path); !made) return net::errorReply(status::internal_server_error, made.error());
  return donePath(*path);
}

net::Response handleLocalFileRename(const net::Request& request) {
  auto fields = json::decodeRequest(request.body(), {{"path", json::FieldKind::text},
                                                     {"name", json::FieldKind::text},
                                                     {"replace", json::FieldKind::boolean}});
  if (!fields) return net::errorReply(status::bad_request, "missing path");
  const auto path = expandedRequestPath(fields->text("path"));
  if (!path) return net::errorReply(status::bad_request, path.error());
  const auto name = downloadFileName(kNativePathFlavor, fields->text("name"));
  if (!name) return net::errorReply(status::bad_request, "invalid name");
  const auto info = platform::statPath(*path);
  if (!info) return net::errorReply(status::internal_server_error, info.error());
  if (info->isDir) return net::errorReply(status::bad_request, "not a file");

  const std::string folder = parentPath(kNativePathFlavor, *path);
  const bool replace = fields->boolean("replace");
  for (int n = 0; n < (replace ? 1 : kNumberedNames); ++n) {
    const std::string target = joinPath(kNativePathFlavor, folder, numberedFileName(*name, n));
    if (auto tooLong = lengthRefusal(kNativePathFlavor, target)) return net::errorReply(status::bad_request, *tooLong);
    const auto moved = platform::renameFile(*path, target, replace);
    if (!moved) return net::errorReply(status::internal_server_error, moved.error());
    if (*moved) return donePath(target);
  }
  return net::errorReply(status::internal_server_error, "no free name beside " + joinPath(kNativePathFlavor, folder, *name));
}

net::Response handleLocalFileDelete(const net::Request& request) {
  const auto path = requestedPath(request);
  if (!path) return net::errorReply(status::bad_request, path.error());
  const std::string target = withoutTrailingSeparators(*path);
  if (auto refused = deletionRefusal(target)) return net::errorReply(status::bad_request, *refused);
  if (auto removed = platform::removeTree(target); !removed)
    return net::errorReply(status::internal_server_error, removed.error());
  return donePath(*path);
}

}  // namespace orva::bridge
