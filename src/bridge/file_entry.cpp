/*
 * Turns one folder entry into JSON, giving its time in the local offset.
 */
#include "bridge/file_entry.hpp"

#include "core/rfc3339.hpp"
#include "platform/os_services.hpp"

namespace orva::bridge {

boost::json::object toJson(const FileEntry& entry) {
  const long offset = platform::utcOffsetSeconds(entry.modifiedAt.seconds);
  // Boost.JSON keeps insertion order, so these assignments fix the order of the keys.
  boost::json::object object;
  object["name"] = entry.name;
  object["path"] = entry.path;
  object["is_dir"] = entry.isDir;
  object["size"] = entry.size;
  object["modified_at"] = formatRfc3339(entry.modifiedAt.seconds + offset, entry.modifiedAt.nanoseconds, offset);
  return object;
}

}  // namespace orva::bridge
