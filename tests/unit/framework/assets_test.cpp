// Embedded pages: found by path whatever the query, and decompressed intact.
#include "framework/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> compress(const std::string& text) {
  // Sized for the worst case, since the encoder fails rather than grow a buffer that is too small.
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  size_t size = out.size();
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const uint8_t*>(text.data()),
                                    &size, out.data()));
  // The encoder has set `size` to the bytes it wrote; without the cut, unused zero bytes would
  // trail the stream.
  out.resize(size);
  return out;
}

TEST(AssetTable, FindsByPathIgnoringQueryAndFragment) {
  const std::string page(70000, 'x');  // larger than one decoder buffer
  auto packed = compress(page);
  const fw::EmbeddedAsset assets[] = {{"/index.html", "text/html", packed}};
  fw::AssetTable table(assets);
  // A missing leading slash makes no difference, and "/" and "" both find /index.html.
  for (const char* path :
       {"/index.html", "index.html", "/index.html?change=1", "index.html?change=1#x", "/", ""}) {
    SCOPED_TRACE(path);
    const fw::EmbeddedAsset* found = table.find(path);
    ASSERT_NE(found, nullptr);
    auto text = fw::AssetTable::decompress(*found);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, page);
  }
  // Near misses find nothing: a shortened name, a longer path, a parent step.
  for (const char* path : {"/other.html", "/index.htm", "/index.html/x", "../index.html"})
    EXPECT_EQ(table.find(path), nullptr) << path;
}

TEST(AssetTable, ADamagedAssetIsAnErrorNotACrash) {
  auto packed = compress("<p>hello</p>");
  // Half a stream ends before its last block, so decoding runs out of input.
  packed.resize(packed.size() / 2);
  const fw::EmbeddedAsset broken{"/index.html", "text/html", packed};
  auto text = fw::AssetTable::decompress(broken);
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("/index.html"), std::string::npos);
}

}  // namespace
