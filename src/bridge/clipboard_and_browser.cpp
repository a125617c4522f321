/*
 * Answers two kinds of desktop request: reading or setting the clipboard's files, and opening an
 * address in the browser. Each handler decodes the JSON body, checks it, resolves the path or URL,
 * and only then calls the platform layer. Input that is refused gives a 400, a clipboard failure a
 * 500.
 */
#include "bridge/clipboard_and_browser.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "core/bridge_urls.hpp"
#include "core/json_codec.hpp"
#include "core/local_path.hpp"
#include "core/rfc3339.hpp"
#include "net/gateway_address.hpp"
#include "net/replies.hpp"
#include "platform/clipboard.hpp"
#include "platform/desktop_launch.hpp"
#include "platform/filesystem.hpp"
#include "platform/os_services.hpp"

namespace orva::bridge {
namespace {

using net::http::status;

// The offset is looked up for the file's own time, not for now. The seconds are shifted before
// formatting: 0 at an offset of 3600 is passed on as 3600 with offset 3600.
std::string localTimeText(const platform::FileTime& time) {
  const long offset = platform::utcOffsetSeconds(time.seconds);
  return formatRfc3339(time.seconds + offset, time.nanoseconds, offset);
}

net::Response listClipboardFiles() {
  const auto listed = platform::getLocalOSClipboardFiles();
  if (!listed) return net::errorReply(status::internal_server_error, listed.error());
  boost::json::array files;
  for (const std::string& path : *listed) {
    // Looked at again: the file may have gone since the clipboard was read.
    auto info = platform::statPath(path);
    // Folders and vanished files are skipped without an error, so the reply can list fewer entries
    // than the clipboard holds.
    if (!info || info->isDir) continue;
    files.push_back(json::sortedObject(boost::json::object{
        {"path", path},
        {"name", baseName(kNativePathFlavor, path)},
        {"size", info->size},
        {"mod_time", localTimeText(info->modified)},
    }));
  }
  boost::json::object reply;
  reply["files"] = files.empty() ? boost::json::value(nullptr) : boost::json::value(std::move(files));
  return net::jsonReply(reply);
}

}  // namespace

net::Response handleLocalClipboardFiles(const net::Request& request) {
  if (request.method_string() != "POST") return listClipboardFiles();
  auto fields = json::decodeRequest(request.body(), {{"path", json::FieldKind::text}});
  if (!fields || fields->text("path").empty()) return net::errorReply(status::bad_request, "missing path");
  // Checked before the path is expanded or used, since a system call taking a C string would stop
  // at the NUL and act on a shorter path.
  if (fields->text("path").find('\0') != std::string::npos)
    return net::errorReply(status::bad_request, "invalid path: NUL byte");
  const std::string path = expandLocalPath(kNativePathFlavor, fields->text("path"), platform::homeFolder());
  if (auto set = platform::setLocalOSClipboardFile(path); !set)
    return net::errorReply(status::internal_server_error, set.error());
  // The reply repeats the path as it was sent, not the expanded one placed on the clipboard.
  return net::jsonReply(
      json::sortedObject(boost::json::object{{"path", fields->text("path")}, {"success", true}}));
}

net::Response handleLocalOpenURL(const net::Request& request, const GatewayAddress& gateway) {
  auto fields = json::decodeRequest(request.body(), {{"url", json::FieldKind::text}});
  if (!fields) return net::errorReply(status::bad_request, "invalid request");
  const auto target = openURLTarget(fields->text("url"), gateway.get());
  if (!target) return net::errorReply(status::bad_request, "invalid url");
  // No result is looked at here, so "success" means that the address was accepted, not that a
  // browser showed it.
  platform::openURLInBrowser(*target);
  return net::jsonReply(json::sortedObject(boost::json::object{{"success", true}, {"url", *target}}));
}

}  // namespace orva::bridge
