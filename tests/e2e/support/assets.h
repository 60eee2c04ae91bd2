// Embedded assets for tests: small pages compressed with Brotli at run time, in the form the
// build embeds the real ones.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "framework/assets.h"

namespace e2e {

class TestAssets {
 public:
  // Adds (or replaces) the asset at `path` ("/index.html").
  void add(std::string path, std::string mime_type, std::string_view content);
  // An HTML page with `body` in its <body>, without a <meta charset> (the scheme says UTF-8).
  void page(std::string path, std::string_view body, std::string_view title = "page");
  // Valid until the next add.
  const fw::AssetTable& table() const { return table_; }

 private:
  struct Entry {
    std::string path;
    std::string mime_type;
    std::vector<std::uint8_t> brotli;
  };
  void rebuild();

  std::deque<Entry> entries_;
  std::vector<fw::EmbeddedAsset> list_;
  fw::AssetTable table_;
};

}  // namespace e2e
