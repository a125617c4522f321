#pragma once
// file:// URIs and the two forms in which file managers put a file list on the clipboard:
// "text/uri-list" (one URI a line, CRLF, "#" lines are comments) and GNOME's
// "x-special/gnome-copied-files" ("copy" or "cut" on the first line, then one URI a line).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

// "file://" followed by the absolute POSIX path with every byte but the unreserved ones
// and "/" percent-encoded (so a quote, a blank or a "%" cannot end or change the URI).
std::string fileUriFromPath(std::string_view path);

// The local path named by a file URI ("file:///p" or "file://localhost/p"), percent-decoded;
// nullopt for other schemes, other hosts, a malformed escape or a decoded NUL.
std::optional<std::string> pathFromFileUri(std::string_view uri);

// The clipboard payloads that offer one file.
std::string uriListFor(std::string_view path);
std::string gnomeCopiedFilesFor(std::string_view path);

// The local paths of a "text/uri-list" payload, in order; non-file URIs are dropped.
std::vector<std::string> pathsFromUriList(std::string_view payload);

// The local paths of an "x-special/gnome-copied-files" payload, in order.
std::vector<std::string> pathsFromGnomeCopiedFiles(std::string_view payload);

}  // namespace orva
