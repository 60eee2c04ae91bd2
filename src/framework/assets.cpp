/*
 * Finds an embedded page by request path with a linear scan and unpacks its Brotli bytes into a
 * string; the table only views its assets, so their storage must outlive it and the pointers it
 * returns.
 */
#include "framework/assets.h"

#include <brotli/decode.h>

namespace fw {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
    path = path.substr(0, cut);
  // Comes after the cut, so "/?a=1" also becomes "/index.html"; it also leaves `path` non-empty,
  // which path.front() below relies on.
  if (path.empty() || path == "/") path = "/index.html";
  for (const EmbeddedAsset& asset : assets_) {
    std::string_view key = asset.path;
    if (key == path || (path.front() != '/' && key.size() == path.size() + 1 &&
                        key.front() == '/' && key.substr(1) == path))
      return &asset;
  }
  return nullptr;
}

base::Result<std::string> AssetTable::decompress(const EmbeddedAsset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return base::fail("out of memory");
  std::string out;
  size_t available_in = asset.brotli.size();
  const uint8_t* next_in = asset.brotli.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The whole input is supplied up front, so a call for more input means a truncated stream: it
  // ends the loop and fails below. A 40000-byte page takes at least three rounds.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[16384];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS)
    return base::fail("the embedded asset " + std::string(asset.path) + " is damaged");
  return out;
}

}  // namespace fw
