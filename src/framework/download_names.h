// What the window reads from a download and what it writes for one: whether a response asks
// to be saved rather than shown, and a file name that a page cannot turn into a path.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// Whether a Content-Disposition header value asks for the response to be saved: its type
// (what comes before the first ';', without surrounding whitespace) is "attachment", in any
// case, as the web engine reads it.
bool is_attachment(std::string_view content_disposition);

// A name suggested by a page or server, fit to propose in the Save dialog: one file name in
// the chosen folder. Path separators and control characters become '_', leading dots and
// surrounding spaces go (no hidden files, no "..") and an over-long name is cut at a
// character boundary, keeping its extension. `fallback` stands in for nothing usable. The
// input is UTF-8.
std::string safe_file_name(std::string_view suggested, std::string_view fallback = "download");

}  // namespace fw
