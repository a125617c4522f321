#pragma once
// The read-only local endpoints: who we are, what a folder holds, what a file holds.

#include "net/http_types.hpp"

namespace orva {
class GatewayAddress;
}

namespace orva::bridge {

// Any method: the nine keys that tell the page it runs inside the native client.
net::Response handleLocalInfo(const net::Request& request, const GatewayAddress& gateway);

// Any method, query "path": the folder's entries sorted by name (byte order).
net::Response handleLocalFileList(const net::Request& request);

// Any method, query "path", "offset", "length": the whole file, or one chunk of it.
net::Response handleLocalFileRead(const net::Request& request);

}  // namespace orva::bridge
