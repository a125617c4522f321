/*
 * Saves files into the home folder's "Downloads", either from base64 content in the request or by
 * fetching a URL. Both handlers settle the file name first, through downloadFileName and
 * lengthRefusal, and touch the disk only after that. They then differ in how the bytes arrive,
 * writeChunk for sent content and fetchIntoFile for a URL, and meet again in the optional reveal
 * and the shared reply.
 */
#include "bridge/downloads.hpp"

#include <boost/json/object.hpp>

#include "bridge/file_writing.hpp"
#include "bridge/url_fetch.hpp"
#include "core/base64.hpp"
#include "core/bridge_urls.hpp"
#include "core/download_name.hpp"
#include "core/json_codec.hpp"
#include "core/log.hpp"
#include "core/protected_paths.hpp"
#include "core/local_path.hpp"
#include "net/gateway_address.hpp"
#include "net/replies.hpp"
#include "platform/clipboard.hpp"
#include "platform/desktop_launch.hpp"
#include "platform/os_services.hpp"

namespace orva::bridge {
namespace {

using net::http::status;
using namespace std::chrono_literals;

constexpr auto kDownloadLimit = 300s;

std::string downloadsFolder() { return joinPath(kNativePathFlavor, platform::homeFolder(), "Downloads"); }

// Both "path" and "saved_path" carry the same full target path.
net::Response savedReply(const std::string& path, std::int64_t size) {
  return net::jsonReply(json::sortedObject(boost::json::object{
      {"path", path},
      {"saved_path", path},
      {"success", true},
      {"size", size},
  }));
}

}  // namespace

net::Response handleLocalSaveDownload(const net::Request& request) {
  auto fields = json::decodeRequest(request.body(), {{"filename", json::FieldKind::text},
                                                     {"content_b64", json::FieldKind::text},
                                                     {"offset", json::FieldKind::integer},
                                                     {"append", json::FieldKind::boolean},
                                                     {"reveal", json::FieldKind::boolean},
                                                     {"set_clipboard", json::FieldKind::boolean}});
  if (!fields || fields->text("filename").empty()) return net::errorReply(status::bad_request, "invalid request");
  // Decoded before any folder or file is created, so bad base64 leaves the disk as it was.
  const auto bytes = base64::decode(fields->text("content_b64"));
  if (!bytes) return net::errorReply(status::bad_request, "invalid base64");
  const auto name = downloadFileName(kNativePathFlavor, fields->text("filename"));
  if (!name) return net::errorReply(status::bad_request, "invalid request");
  if (auto tooLong = lengthRefusal(kNativePathFlavor, *name)) return net::errorReply(status::bad_request, *tooLong);

  const std::string folder = downloadsFolder();
  platform::createFolders(folder);  // a failure shows as the open's error
  const std::string target = joinPath(kNativePathFlavor, folder, *name);
  // A file sent in pieces starts with offset 0 and append false, which empties an old file of that
  // name. Later pieces give either their position or append: after a first piece of 4096 bytes,
  // the next has offset 4096, or offset 0 with append true.
  if (auto written = writeChunk(target, *bytes, fields->integer("offset"), fields->boolean("append")); !written)
    return net::errorReply(status::internal_server_error, written.error());

  // The file is saved either way; a clipboard that failed is said in the log, not as a failed save.
  if (fields->boolean("set_clipboard")) {
    if (auto set = platform::setLocalOSClipboardFile(target); !set)
      log::line(std::string(log::kTag) + "Clipboard not set to " + target + ": " + set.error());
  }
  // Reveal and the clipboard step act per request, with no notion of a last piece, so a sender
  // that sets them on every piece repeats them each time.
  if (fields->boolean("reveal")) platform::revealFileInOS(target);
  // The size is that of this request's decoded bytes, not of the whole file: a piece of 1000 bytes
  // written at offset 4096 reports 1000.
  return savedReply(target, static_cast<std::int64_t>(bytes->size()));
}

net::Response handleLocalDownloadURL(const net::Request& request, const GatewayAddress& gateway) {
  auto fields = json::decodeRequest(request.body(), {{"url", json::FieldKind::text},
                                                     {"filename", json::FieldKind::text},
                                                     {"reveal", json::FieldKind::boolean}});
  if (!fields || fields->text("url").empty()) return net::errorReply(status::bad_request, "invalid url");
  const std::string& url = fields->text("url");
  // The name comes from the URL as it was sent, before the gateway goes in front.
  const auto name = downloadFileName(kNativePathFlavor, fields->text("filename").empty() ? url : fields->text("filename"));
  if (!name) return net::errorReply(status::bad_request, "invalid request");
  if (auto tooLong = lengthRefusal(kNativePathFlavor, *name)) return net::errorReply(status::bad_request, *tooLong);

  const std::string folder = downloadsFolder();
  const std::string target = joinPath(kNativePathFlavor, folder, *name);
  // The gateway address is read here, at the time of the request, and the fetch gets both the
  // folder and the full target.
  const FetchOutcome fetched = fetchIntoFile(onGateway(url, gateway.get()), folder, target, kDownloadLimit);
  // A fetch that was not served becomes a 502 with a fixed text, a failed copy a 500 with its own
  // error. There is no default, so a new Kind without a case here would run on to the success
  // reply.
  switch (fetched.kind) {
    case FetchOutcome::Kind::notServed:
      return net::errorReply(status::bad_gateway, "download failed from gateway");
    case FetchOutcome::Kind::copyFailed:
      return net::errorReply(status::internal_server_error, fetched.error);
    case FetchOutcome::Kind::saved:
      break;
  }
  if (fields->boolean("reveal")) platform::revealFileInOS(target);
  return savedReply(target, fetched.size);
}

}  // namespace orva::bridge
