#include "bridge/folder_reading.hpp"

#include <boost/json/array.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <charconv>
#include <memory>
#include <span>
#include <vector>

#include "bridge/file_entry.hpp"
#include "core/base64.hpp"
#include "core/json_codec.hpp"
#include "core/local_path.hpp"
#include "net/gateway_address.hpp"
#include "net/replies.hpp"
#include "platform/filesystem.hpp"
#include "platform/os_services.hpp"

namespace orva::bridge {
namespace {

using net::http::status;

constexpr std::int64_t kDefaultChunk = 512 * 1024;
// Bounds the buffer one chunk request can allocate. A larger length is not clamped to this; it
// falls back to kDefaultChunk.
constexpr std::int64_t kLargestChunk = 4 * 1024 * 1024;

// The first value of a query key, decoded; empty when absent.
std::string queryValue(const net::Request& request, std::string_view key) {
  // A target that does not parse is treated as if the key were absent.
  auto url = boost::urls::parse_origin_form(request.target());
  if (!url) return "";
  auto params = url->params();
  auto it = params.find(key);
  if (it == params.end()) return "";
  return std::string((*it).value);
}

// Accepts the text only if all of it is a number that fits: "12" gives 12, while "", "12k" and an
// overflowing number give 0. A minus sign is accepted, so the result can be negative.
std::int64_t parseDecimalOrZero(const std::string& text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

// The reply with `fields` and the content in base64, encoded straight into the reply text.
net::Response contentReply(const boost::json::object& fields, std::string_view content) {
  // The size given here must equal what encodeInto writes: 5 content bytes take 4 * ((5 + 2) / 3)
  // = 8 characters.
  return net::jsonReply(json::encodeSortedWithText(fields, "content_b64", base64::encodedSize(content.size()),
                                                   [content](char* out) { base64::encodeInto(out, content); }));
}

}  // namespace

net::Response handleLocalInfo(const net::Request&, const GatewayAddress& gateway) {
  const std::string home = platform::homeFolder();
  const std::string os = platform::osName();
  // The OS name goes out under both "os" and "platform". The downloads path is only joined to the
  // home folder; no check is made here that it exists.
  return net::jsonReply(json::sortedObject(boost::json::object{
      {"native_client", true},
      {"is_native_client", true},
      {"hostname", platform::hostName()},
      {"os", os},
      {"platform", os},
      {"arch", platform::archName()},
      {"gateway", gateway.get()},
      {"home_dir", home},
      {"downloads_dir", joinPath(kNativePathFlavor, home, "Downloads")},
  }));
}

net::Response handleLocalFileList(const net::Request& request) {
  const std::string folder = listingFolder(kNativePathFlavor, queryValue(request, "path"), platform::homeFolder());

  auto found = platform::readFolder(folder);
  if (!found) return net::errorReply(status::bad_request, found.error());
  std::vector<platform::FolderEntry>& items = *found;
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

  // Stays JSON null for an empty folder, so the client gets "entries": null there and not an empty
  // array.
  boost::json::value entries = nullptr;
  if (!items.empty()) {
    boost::json::array list;
    list.reserve(items.size());
    // Read once before the loop, so entries without known details share one time.
    const platform::FileTime now = platform::currentTime();
    for (const auto& item : items) {
      // An entry whose details are unknown is still listed, with size 0 and the current time.
      FileEntry entry{item.name, joinPath(kNativePathFlavor, folder, item.name), item.isDir,
                      item.detailsKnown ? item.info.size : 0, item.detailsKnown ? item.info.modified : now};
      list.push_back(toJson(entry));
    }
    entries = std::move(list);
  }

  return net::jsonReply(json::sortedObject(boost::json::object{
      {"current_path", folder},
      {"parent_path", parentPath(kNativePathFlavor, folder)},
      {"entries", std::move(entries)},
  }));
}

net::Response handleLocalFileRead(const net::Request& request) {
  const std::string path = expandLocalPath(kNativePathFlavor, queryValue(request, "path"), platform::homeFolder());
  const std::string offsetText = queryValue(request, "offset");
  const std::string lengthText = queryValue(request, "length");

  auto info = platform::statPath(path);
  if (!info) return net::errorReply(status::bad_request, info.error());
  if (info->isDir) return net::errorReply(status::bad_request, "cannot read a directory");
  const std::string filename = baseName(kNativePathFlavor, path);

  if (offsetText.empty() && lengthText.empty()) {
    auto content = platform::readWholeFile(path);
    if (!content) return net::errorReply(status::bad_request, content.error());
    const auto size = static_cast<std::int64_t>(content->size());
    return contentReply(boost::json::object{
        {"path", path},
        {"filename", filename},
        {"size", size},
        {"total_size", size},
        {"eof", true},
    }, *content);
  }

  const std::int64_t offset = parseDecimalOrZero(offsetText);
  const std::int64_t length = parseDecimalOrZero(lengthText);
  auto file = platform::File::openForReading(path);
  if (!file) return net::errorReply(status::bad_request, file.error());
  if (offset > 0) {
    if (auto moved = file->seek(offset); !moved) return net::errorReply(status::bad_request, moved.error());
  }
  const std::int64_t chunkSize = (length >= 1 && length <= kLargestChunk) ? length : kDefaultChunk;
  // Not zero-filled first: the read overwrites what it returns, and only that is used.
  const auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(chunkSize));
  auto read = file->readSome(std::span<char>(buffer.get(), static_cast<std::size_t>(chunkSize)));
  if (!read) return net::errorReply(status::bad_request, read.error());
  const auto n = static_cast<std::int64_t>(*read);
  const bool eof = offset + n >= info->size || (n == 0 && chunkSize > 0);

  return contentReply(boost::json::object{
      {"path", path},
      {"filename", filename},
      {"offset", offset},
      {"read_bytes", n},
      {"chunk_length", n},
      {"total_size", info->size},
      {"size", info->size},
      {"eof", eof},
  }, std::string_view(buffer.get(), *read));
}

}  // namespace orva::bridge
