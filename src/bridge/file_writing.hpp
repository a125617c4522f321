#pragma once
// The local write endpoint (a file, whole or chunk by chunk; POST only) and the chunk writer
// that save-download shares.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/http_types.hpp"

namespace orva::bridge {

// {"path", "content_b64", "offset", "append", "set_clipboard"}: writes the decoded bytes.
net::Response handleLocalFileWrite(const net::Request& request);

// One chunk into a file, as write and save-download both do it: the file is created when
// missing (0644) and emptied only when `offset` is 0 and `append` is false; the bytes go to
// `offset` when it is positive (a gap before it reads as zeros), else to the end when
// `append`, else to the start; one write, and the file is closed on every path.
Status writeChunk(const std::string& path, std::string_view bytes, std::int64_t offset, bool append);

}  // namespace orva::bridge
