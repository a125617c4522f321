#pragma once
// A download streamed from a URL into a file, for download-url.

#include <chrono>
#include <cstdint>
#include <string>

namespace orva::bridge {

struct FetchOutcome {
  enum class Kind {
    saved,      // the whole body is in the file
    notServed,  // no answer, or an answer other than 200: nothing was written
    copyFailed  // the file could not be made, or the body broke off or did not fit
  };
  Kind kind = Kind::notServed;
  std::int64_t size = 0;  // bytes copied
  std::string error;      // for copyFailed
};

// GETs `url` (http or https only, TLS verified, no proxy, redirects followed) within
// `limit` for the whole exchange and streams the body into a new file in `folder`, which is
// created when the first byte comes. The file appears as `target` only when the body is
// complete; after any failure nothing is left behind.
FetchOutcome fetchIntoFile(const std::string& url, const std::string& folder, const std::string& target,
                           std::chrono::milliseconds limit);

}  // namespace orva::bridge
