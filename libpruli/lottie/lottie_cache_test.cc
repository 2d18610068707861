// A Lottie document loaded through the asset cache with the module's hooks:
// the record holds the binary animation (format 13), and a document without
// layers loads nothing.
#include <gtest/gtest.h>

#include <string>

#include "cache/cache_test_util.h"
#include "lottie/binary_format.h"
#include "lottie/lottie_engine.h"

namespace lottie {
namespace {

using cache_testing::Bytes;

class LottieCacheTest : public cache_testing::CacheTest {};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(LottieCacheTest, DocumentsLoadAsBinaryAnimations) {
  InstallCacheHooks(cache);
  Write("spin.json", Text(R"({"w":50,"h":40,"fr":24,"op":48,"layers":[{"ty":3}]})"));
  cachefile* file =
      open_cache_file_with_type(cache, "spin.json", kCacheTypeLottie, 0, kCacheOpenLoad, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(get_cache_format(file), static_cast<uint32_t>(kCacheTypeLottie));
  const auto* buffer = static_cast<const uint8_t*>(get_cache_buffer(file));
  ASSERT_NE(buffer, nullptr);
  ASSERT_GE(get_cache_length(file), static_cast<int32_t>(kHeaderSize));
  Header h = Header::Read(buffer);
  EXPECT_EQ(h.tag, kFormatTag);
  EXPECT_EQ(h.frame_rate, 24u);
  EXPECT_EQ(h.out_point, 48);
  EXPECT_EQ(h.layers.count(), 1u);
  EXPECT_EQ(close_cache_file(cache, file), 0);

  Write("empty.json", Text(R"({"w":50,"layers":[]})"));
  EXPECT_EQ(open_cache_file_with_type(cache, "empty.json", kCacheTypeLottie, 0, kCacheOpenLoad, 0),
            nullptr);
  set_cache_lottie_parser(cache, nullptr);
}

}  // namespace
}  // namespace lottie
