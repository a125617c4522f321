#pragma once
// RFC 3339 timestamps as the listings write them: fraction of up to nine digits with
// trailing zeros dropped, "Z" for a zero offset, "+hh:mm"/"-hh:mm" otherwise.

#include <cstdint>
#include <string>

namespace orva {

// `localSeconds` are the civil date-time's seconds since 1970-01-01 in the target zone
// (UTC seconds plus the offset); `offsetSeconds` is that zone's offset from UTC.
std::string formatRfc3339(std::int64_t localSeconds, std::int64_t nanoseconds, std::int64_t offsetSeconds);

}  // namespace orva
