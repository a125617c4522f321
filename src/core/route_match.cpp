/*
 * Settles where a request path leads: an unclean path is redirected to its cleaned form, and only
 * a clean one is matched against the patterns. Both steps work on decoded text, so
 * decodeRequestPath comes before them and encodeRequestPath after, for a redirect.
 */
#include "core/route_match.hpp"

#include <boost/url/decode_view.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/pct_encoded_rule.hpp>
#include <boost/url/grammar/parse.hpp>

namespace orva {
namespace {

std::string cleanPathElements(std::string_view path) {
  // Assumes a rooted path; resolves like a POSIX lexical clean.
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(pos, next - pos);
    if (part == "..") {
      // A ".." at the root has nothing to remove and is dropped: "/a/../../b" gives "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

bool isSubtree(std::string_view pattern) { return !pattern.empty() && pattern.back() == '/'; }

std::optional<std::size_t> longestMatch(const std::vector<std::string>& patterns, std::string_view path) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const std::string& pattern = patterns[i];
    bool matches = isSubtree(pattern) ? path.starts_with(pattern) : path == pattern;
    // The strict comparison lets the earlier of two equal patterns win.
    if (matches && (!best || pattern.size() > patterns[*best].size())) best = i;
  }
  return best;
}

}  // namespace

std::string cleanRequestPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string rooted = path[0] == '/' ? std::string(path) : "/" + std::string(path);
  std::string cleaned = cleanPathElements(rooted);
  // The element clean drops a trailing slash, which has to come back because it decides between
  // subtree and exact patterns.
  if (rooted.back() == '/' && cleaned != "/") cleaned += '/';
  return cleaned;
}

RouteDecision decideRoute(const std::vector<std::string>& patterns, std::string_view path) {
  std::string cleaned = cleanRequestPath(path);
  if (cleaned != path) return {std::nullopt, cleaned};

  // A subtree asked for without its slash goes to the subtree, unless the bare path is a route.
  bool exact = false;
  for (const auto& pattern : patterns) exact = exact || pattern == path;
  // With "/files/" listed but not "/files", a request for "/files" is redirected here; otherwise
  // "/" would catch it.
  if (!exact) {
    std::string withSlash = std::string(path) + "/";
    for (const auto& pattern : patterns) {
      if (pattern == withSlash) return {std::nullopt, withSlash};
    }
  }
  return {longestMatch(patterns, path), {}};
}

std::optional<std::string> decodeRequestPath(std::string_view rawPath) {
  auto checked = boost::urls::make_pct_string_view(rawPath);
  if (!checked) return std::nullopt;
  std::string decoded;
  // "%2F" becomes a plain slash here, so later steps treat it as a separator.
  checked->decode({}, boost::urls::string_token::assign_to(decoded));
  return decoded;
}

std::string encodeRequestPath(std::string_view path) {
  // pchars lacks the slash, which is added to keep separators; "?", "#" and "%" are escaped, so
  // none can cut the path short.
  return boost::urls::encode(path, boost::urls::pchars + '/');
}

}  // namespace orva
