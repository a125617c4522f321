#pragma once
// The local endpoints that save into the Downloads folder (the home folder's "Downloads"):
// content the page holds, and a file fetched from a URL. Both are POST only.

#include "net/http_types.hpp"

namespace orva {
class GatewayAddress;
}

namespace orva::bridge {

// {"filename", "content_b64", "offset", "append", "reveal", "set_clipboard"}: writes the
// decoded bytes into Downloads/<filename>, whole or chunk by chunk.
net::Response handleLocalSaveDownload(const net::Request& request);

// {"url", "filename", "reveal"}: fetches the URL (a path beginning with "/" is on the
// gateway) and streams it into Downloads/<filename or the URL's last element>.
net::Response handleLocalDownloadURL(const net::Request& request, const GatewayAddress& gateway);

}  // namespace orva::bridge
