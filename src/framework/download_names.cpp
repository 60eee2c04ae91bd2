/*
 * Judges a Content-Disposition value and turns a suggested name into a single file name of bounded
 * length. Both functions work on views and share one trimming helper, each passing its own test
 * for what to drop.
 */
#include "framework/download_names.h"

#include <cctype>

namespace fw {
namespace {

bool http_whitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text, bool (*drop)(char)) {
  while (!text.empty() && drop(text.front())) text.remove_prefix(1);
  while (!text.empty() && drop(text.back())) text.remove_suffix(1);
  return text;
}

// The casts matter: std::tolower is undefined for negative char values.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// File systems take 255 bytes in a name; some room is left for what a file manager adds
// (" (1)").
constexpr std::size_t kMaxNameBytes = 240;
constexpr std::size_t kMaxExtensionBytes = 16;

// The longest prefix of `text` of at most `bytes` bytes that ends at a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  // Past this return the text is longer than `bytes`, so text[end] stays in range.
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

bool is_attachment(std::string_view content_disposition) {
  // Without a ';' find gives npos and substr keeps the whole value.
  const std::string_view type =
      trimmed(content_disposition.substr(0, content_disposition.find(';')), http_whitespace);
  return equals_ignoring_ascii_case(type, "attachment");
}

std::string safe_file_name(std::string_view suggested, std::string_view fallback) {
  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    // Going byte by byte is sound in UTF-8, where multi-byte characters use only bytes from 0x80
    // up.
    name += (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  // `kept` points into `name`, which must stay unchanged from here. Dots and spaces then go in any
  // mix: "../a" became ".._a" above and ends as "_a".
  std::string_view kept = trimmed(name, [](char c) { return c == ' '; });
  while (!kept.empty() && (kept.front() == '.' || kept.front() == ' ')) kept.remove_prefix(1);
  if (kept.empty()) return std::string(fallback);
  if (kept.size() <= kMaxNameBytes) return std::string(kept);

  // The extension counts its dot: 300 bytes ending in ".pdf" keep at most 236 of the stem plus 4.
  // A tail over 16 bytes is cut as part of the stem.
  const std::size_t dot = kept.rfind('.');
  const std::string_view extension =
      dot != std::string_view::npos && kept.size() - dot <= kMaxExtensionBytes ? kept.substr(dot)
                                                                               : std::string_view();
  return std::string(utf8_prefix(kept.substr(0, kept.size() - extension.size()),
                                 kMaxNameBytes - extension.size())) +
         std::string(extension);
}

}  // namespace fw
