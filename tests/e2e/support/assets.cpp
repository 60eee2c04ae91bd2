/*
 * Compresses test content with Brotli and keeps a lookup table in step with it: each add stores or
 * replaces an entry, then rebuilds the list and the table from all entries.
 */
#include "assets.h"

#include <brotli/encode.h>

#include <gtest/gtest.h>

namespace e2e {

void TestAssets::add(std::string path, std::string mime_type, std::string_view content) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the compressed length, to which the buffer
  // is then cut.
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                             &size, out.data()))
    ADD_FAILURE() << "cannot compress " << path;
  out.resize(size);
  for (Entry& e : entries_)
    if (e.path == path) {
      e.mime_type = std::move(mime_type);
      e.brotli = std::move(out);
      return rebuild();
    }
  entries_.push_back({std::move(path), std::move(mime_type), std::move(out)});
  rebuild();
}

// Body and title go in unescaped, so markup in the body takes effect.
void TestAssets::page(std::string path, std::string_view body, std::string_view title) {
  add(std::move(path), "text/html",
      "<!doctype html><html><head><title>" + std::string(title) + "</title></head><body>" +
          std::string(body) + "</body></html>");
}

void TestAssets::rebuild() {
  list_.clear();
  for (const Entry& e : entries_) list_.push_back({e.path, e.mime_type, e.brotli});
  table_ = fw::AssetTable(list_);
}

}  // namespace e2e
