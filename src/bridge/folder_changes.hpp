#pragma once
// The local endpoints that make and remove folders and files by path: mkdir and delete, both
// POST only.

#include "net/http_types.hpp"

namespace orva::bridge {

// {"path"}: creates the folder and its missing parents.
net::Response handleLocalFileMkdir(const net::Request& request);

// {"path"}: removes a file or a whole folder tree; a missing path counts as removed.
net::Response handleLocalFileDelete(const net::Request& request);

}  // namespace orva::bridge
