/*
 * Splits a count of seconds into calendar date and clock time, then appends fraction and zone; the
 * seconds are already local, so the offset is printed but not added.
 */
#include "core/rfc3339.hpp"

#include <chrono>
#include <cstdio>

namespace orva {

std::string formatRfc3339(std::int64_t localSeconds, std::int64_t nanoseconds, std::int64_t offsetSeconds) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{localSeconds}};
  // floor rounds towards the past, so times before 1970 work: -1 gives 1969-12-31T23:59:59.
  const auto day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss clock{moment - day};

  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()));
  std::string text(buffer, static_cast<std::size_t>(n));

  if (nanoseconds > 0) {
    // Padding to nine digits first keeps the leading zeros: 5000000 becomes "005000000", then
    // ".005".
    std::snprintf(buffer, sizeof buffer, "%09lld", static_cast<long long>(nanoseconds));
    std::string fraction(buffer);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }

  if (offsetSeconds == 0) return text + "Z";
  const char sign = offsetSeconds < 0 ? '-' : '+';
  // Dividing the magnitude keeps the sign out of both fields: -12600 gives "-03:30".
  const std::int64_t magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  std::snprintf(buffer, sizeof buffer, "%c%02lld:%02lld", sign, static_cast<long long>(magnitude / 3600),
                static_cast<long long>((magnitude / 60) % 60));
  return text + buffer;
}

}  // namespace orva
