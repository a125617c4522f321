#pragma once
// The local endpoints that make and remove folders and files by path: mkdir and delete, both
// POST only.

#include "net/http_types.hpp"

namespace orva::bridge {

// {"path"}: creates the folder and its missing parents.
net::Response handleLocalFileMkdir(const net::Request& request);

// {"path"}: removes a file or a whole folder tree; a missing path counts as removed. A root,
// the home or Downloads folder, a folder holding either, or a device is refused (400) untouched.
// A link is removed as a link, even when named with a trailing separator.
net::Response handleLocalFileDelete(const net::Request& request);

}  // namespace orva::bridge
