// The files named by a drop from a file manager: a text/uri-list, one URI a
// line ("file:///home/ann/my%20photo.png"), lines ending in CRLF or LF,
// lines starting with '#' being comments.
#ifndef VELMORA_URILIST_H
#define VELMORA_URILIST_H

#include <string>
#include <vector>

// The local paths of the list's file: URIs, in order, with their %XX escapes
// decoded. A URI is local when it names no host, "localhost" or `localHost`
// (this machine's name, may be empty). Skipped: other schemes, other hosts,
// bad escapes, and paths that decode to a NUL byte or are not absolute.
std::vector<std::string> filePathsFromUriList(const std::string& text, const std::string& localHost = "");

#endif
