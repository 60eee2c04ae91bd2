// Pages embedded at build time, stored Brotli-compressed, served on the local-asset origin.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace fw {

// The origin the embedded pages are served from: a scheme of the app's own. (There is no
// http(s) host form of it: a name like "tarnwick.localhost" would resolve to this machine.)
inline constexpr std::string_view kLocalAssetScheme = "tarnwick";
inline constexpr std::string_view kLocalAssetAuthority = "localhost";
inline constexpr std::string_view kLocalAssetOrigin = "tarnwick://localhost";

struct EmbeddedAsset {
  std::string_view path;  // "/index.html"
  std::string_view mime_type;
  std::span<const std::uint8_t> brotli;
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}
  // `path` with or without a leading "/"; any query or fragment is ignored.
  const EmbeddedAsset* find(std::string_view path) const;
  // The decompressed bytes of `asset`.
  static base::Result<std::string> decompress(const EmbeddedAsset& asset);

 private:
  std::span<const EmbeddedAsset> assets_;
};

}  // namespace fw
