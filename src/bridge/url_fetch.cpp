#include "bridge/url_fetch.hpp"

#include <optional>

#include "core/bridge_urls.hpp"
#include "net/gateway_request.hpp"
#include "platform/file_changes.hpp"
#include "platform/os_services.hpp"

namespace orva::bridge {
namespace {

// Where the body goes while it arrives.
struct Sink {
  Sink(CURL* handle, const std::string& downloads) : curl(handle), folder(downloads) {}
  CURL* curl;
  const std::string& folder;
  std::optional<platform::PendingFile> file;
  bool refused = false;     // the answer was not a 200
  std::string writeError;   // the file could not be made or written
  std::int64_t copied = 0;

  Status open() {
    platform::createFolders(folder);  // a failure shows as the create's error
    auto created = platform::PendingFile::create(folder);
    if (!created) return Error{created.error()};
    file.emplace(std::move(*created));
    return success();
  }
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (!sink.file) {
    long status = 0;
    curl_easy_getinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      sink.refused = true;
      return 0;
    }
    if (auto opened = sink.open(); !opened) {
      sink.writeError = opened.error();
      return 0;
    }
  }
  if (auto written = sink.file->write({data, bytes}); !written) {
    sink.writeError = written.error();
    return 0;
  }
  sink.copied += static_cast<std::int64_t>(bytes);
  return bytes;
}

}  // namespace

FetchOutcome fetchIntoFile(const std::string& url, const std::string& folder, const std::string& target,
                           std::chrono::milliseconds limit) {
  // Only web addresses: curl would otherwise guess a scheme or read local files.
  if (!isWebAddress(url)) return {};
  auto request = net::newGatewayRequest(url, limit);
  if (!request) return {};
  CURL* h = request.get();
  char errorText[CURL_ERROR_SIZE] = {};
  Sink sink{h, folder};

  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const CURLcode result = curl_easy_perform(h);

  FetchOutcome outcome;
  outcome.size = sink.copied;
  if (sink.refused) return outcome;
  if (!sink.writeError.empty()) {
    outcome.kind = FetchOutcome::Kind::copyFailed;
    outcome.error = sink.writeError;
    return outcome;
  }
  if (result != CURLE_OK) {
    // Broken off before any byte came: the gateway failed us. After: the copy did.
    if (!sink.file) return outcome;
    outcome.kind = FetchOutcome::Kind::copyFailed;
    outcome.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    return outcome;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return outcome;
  if (!sink.file) {  // an empty body still makes a file
    if (auto opened = sink.open(); !opened) {
      outcome.kind = FetchOutcome::Kind::copyFailed;
      outcome.error = opened.error();
      return outcome;
    }
  }
  if (auto kept = sink.file->keepAs(target); !kept) {
    outcome.kind = FetchOutcome::Kind::copyFailed;
    outcome.error = kept.error();
    return outcome;
  }
  outcome.kind = FetchOutcome::Kind::saved;
  return outcome;
}

}  // namespace orva::bridge
