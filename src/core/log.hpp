#pragma once
// The process-wide log on standard error. Every line starts with the local date and time
// ("2006/01/02 15:04:05 "); a line break is added when the message lacks one.

#include <ctime>
#include <string>
#include <string_view>

namespace orva::log {

// The prefix for a given moment, in local time.
std::string linePrefix(std::time_t when);

// Writes one line atomically (one write call), safe from any thread.
void line(std::string_view message);

// Writes the line, then ends the process with status 1.
[[noreturn]] void fatal(std::string_view message);

// The program's own lines carry this tag.
inline constexpr std::string_view kTag = "[ORVA Client] ";

}  // namespace orva::log
