#pragma once
// The local endpoints that change the file system: write (a file, whole or chunk by chunk),
// mkdir and delete. All three are POST only.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/http_types.hpp"

namespace orva::bridge {

// {"path", "content_b64", "offset", "append", "set_clipboard"}: writes the decoded bytes.
net::Response handleLocalFileWrite(const net::Request& request);

// {"path"}: creates the folder and its missing parents.
net::Response handleLocalFileMkdir(const net::Request& request);

// {"path"}: removes a file or a whole folder tree; a missing path counts as removed.
net::Response handleLocalFileDelete(const net::Request& request);

// One chunk into a file, as write and save-download both do it: the file is created when
// missing (0644) and emptied only when `offset` is 0 and `append` is false; the bytes go to
// `offset` when it is positive (a gap before it reads as zeros), else to the end when
// `append`, else to the start; one write, and the file is closed on every path.
Status writeChunk(const std::string& path, std::string_view bytes, std::int64_t offset, bool append);

}  // namespace orva::bridge
