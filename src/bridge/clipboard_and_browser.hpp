#pragma once
// The local endpoints that reach the desktop: the clipboard's file list and the default
// browser.

#include "net/http_types.hpp"

namespace orva {
class GatewayAddress;
}

namespace orva::bridge {

// POST {"path"}: puts the file on the clipboard. Any other method: {"files": [...]} with
// "path", "name", "size" and "mod_time" of each file on the clipboard, or null for none.
net::Response handleLocalClipboardFiles(const net::Request& request);

// POST {"url"}: opens a web address (a path beginning with "/" is on the gateway, an empty
// one is the gateway itself) in the default browser, without waiting for it.
net::Response handleLocalOpenURL(const net::Request& request, const GatewayAddress& gateway);

}  // namespace orva::bridge
