/*
 * Pairs a filter with a mipmap mode in a small value type that defaults to nearest filtering
 * without mipmaps.
 */
#pragma once

enum class SkFilterMode { kNearest, kLinear };
enum class SkMipmapMode { kNone, kNearest, kLinear };

// Mipmaps are not kept: every mipmap mode samples the image itself.
struct SkSamplingOptions {
  SkFilterMode filter = SkFilterMode::kNearest;
  SkMipmapMode mipmap = SkMipmapMode::kNone;

  constexpr SkSamplingOptions() = default;
  // Explicit, so that a bare filter mode does not silently turn into sampling options.
  constexpr explicit SkSamplingOptions(SkFilterMode f, SkMipmapMode m = SkMipmapMode::kNone) : filter(f), mipmap(m) {}
  bool operator==(const SkSamplingOptions& o) const { return filter == o.filter && mipmap == o.mipmap; }
  bool operator!=(const SkSamplingOptions& o) const { return !(*this == o); }
};
