/*
 * Writes base64 content sent by the page to a path on disk, whole or in pieces. The handler
 * decodes everything first, creates the parent folders, then leaves the opening, positioning and
 * writing to writeChunk, whose error becomes a 500.
 */
#include "bridge/file_writing.hpp"

#include <boost/json/object.hpp>

#include "core/base64.hpp"
#include "core/json_codec.hpp"
#include "core/local_path.hpp"
#include "core/text.hpp"
#include "net/replies.hpp"
#include "platform/clipboard.hpp"
#include "platform/file_changes.hpp"
#include "platform/filesystem.hpp"
#include "platform/os_services.hpp"

namespace orva::bridge {

using net::http::status;

Status writeChunk(const std::string& path, std::string_view bytes, std::int64_t offset, bool append) {
  // Only offset 0 without append empties the file; offset 4096 keeps what is there. A negative
  // offset empties nothing either and, without append, moves nowhere before writing.
  auto file = platform::File::openForWriting(path, offset == 0 && !append);
  if (!file) return Error{file.error()};
  // A positive offset wins over append: offset 4096 with append true writes at 4096, not at the
  // end.
  if (offset > 0) {
    if (auto moved = file->seek(offset); !moved) return moved;
  } else if (append) {
    if (auto end = file->seekToEnd(); !end) return Error{end.error()};
  }
  return file->writeAll(bytes);
}

net::Response handleLocalFileWrite(const net::Request& request) {
  auto fields = json::decodeRequest(request.body(), {{"path", json::FieldKind::text},
                                                     {"content_b64", json::FieldKind::textView},
                                                     {"offset", json::FieldKind::integer},
                                                     {"append", json::FieldKind::boolean},
                                                     {"set_clipboard", json::FieldKind::boolean}});
  if (!fields) return net::errorReply(status::bad_request, fields.error());

  const std::string path = expandLocalPath(kNativePathFlavor, fields->text("path"), platform::homeFolder());
  // Decoded in full, straight from the request body, before anything on disk is touched.
  const auto bytes = base64::decode(fields->textView("content_b64"));
  if (!bytes) return net::errorReply(status::bad_request, "invalid base64");

  // A failure here shows as the open's error below.
  platform::createFolders(parentPath(kNativePathFlavor, path));
  if (auto written = writeChunk(path, *bytes, fields->integer("offset"), fields->boolean("append")); !written)
    return net::errorReply(status::internal_server_error, written.error());

  // The result is not looked at: the bytes are already written, so the reply stays a success
  // whatever the clipboard does.
  if (fields->boolean("set_clipboard")) platform::setLocalOSClipboardFile(path);
  return net::jsonReply(json::sortedObject(boost::json::object{
      {"path", path},
      {"saved_path", path},
      {"success", true},
      {"size", static_cast<std::int64_t>(bytes->size())},
  }));
}

}  // namespace orva::bridge
