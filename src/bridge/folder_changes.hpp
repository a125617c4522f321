#pragma once
// The local endpoints that make, rename and remove folders and files by path: mkdir, rename and
// delete, all POST only.

#include "net/http_types.hpp"

namespace orva::bridge {

// {"path"}: creates the folder and its missing parents.
net::Response handleLocalFileMkdir(const net::Request& request);

// {"path", "name", "replace"}: gives the file at "path" the name "name" in the same folder (only
// the name's last element counts, made safe as a download's name is). With "replace" a file of
// that name is replaced; without, the file takes the first numbered name that is free
// ("name (1).ext", ...). Answers the file's new "path". A folder is not renamed (400).
net::Response handleLocalFileRename(const net::Request& request);

// {"path"}: removes a file or a whole folder tree; a missing path counts as removed. A root,
// the home or Downloads folder, a folder holding either, or a device is refused (400) untouched.
// A link is removed as a link, even when named with a trailing separator.
net::Response handleLocalFileDelete(const net::Request& request);

}  // namespace orva::bridge
