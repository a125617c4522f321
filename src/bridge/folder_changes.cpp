#include "bridge/folder_changes.hpp"

#include <boost/json/object.hpp>

#include "core/json_codec.hpp"
#include "core/local_path.hpp"
#include "core/text.hpp"
#include "net/replies.hpp"
#include "platform/file_changes.hpp"
#include "platform/os_services.hpp"

namespace orva::bridge {
namespace {

using net::http::status;

// The expanded "path" of a mkdir or delete request; nullopt when the body cannot be decoded
// or the path is blank.
std::optional<std::string> requestedPath(const net::Request& request) {
  auto fields = json::decodeRequest(request.body(), {{"path", json::FieldKind::text}});
  if (!fields || trimSpace(fields->text("path")).empty()) return std::nullopt;
  return expandLocalPath(kNativePathFlavor, fields->text("path"), platform::homeFolder());
}

net::Response donePath(const std::string& path) {
  return net::jsonReply(json::sortedObject(boost::json::object{{"path", path}, {"success", true}}));
}

}  // namespace

net::Response handleLocalFileMkdir(const net::Request& request) {
  const auto path = requestedPath(request);
  if (!path) return net::errorReply(status::bad_request, "missing path");
  if (auto made = platform::makeFolders(*path); !made) return net::errorReply(status::internal_server_error, made.error());
  return donePath(*path);
}

net::Response handleLocalFileDelete(const net::Request& request) {
  const auto path = requestedPath(request);
  if (!path) return net::errorReply(status::bad_request, "missing path");
  if (auto removed = platform::removeTree(*path); !removed)
    return net::errorReply(status::internal_server_error, removed.error());
  return donePath(*path);
}

}  // namespace orva::bridge
