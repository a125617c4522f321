#pragma once
// One folder entry as the local listing (and the remote computer's listings) describe it.

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>

#include "platform/filesystem.hpp"

namespace orva::bridge {

struct FileEntry {
  std::string name;
  std::string path;
  bool isDir = false;
  std::int64_t size = 0;
  platform::FileTime modifiedAt;
};

// The entry's keys in field order: name, path, is_dir, size, modified_at (RFC 3339, local time).
boost::json::object toJson(const FileEntry& entry);

}  // namespace orva::bridge
