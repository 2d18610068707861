// Timed textures, cached files and the format versions through the public
// API.
#include <string>
#include <vector>

#include "cache/cache.h"
#include "glue/glue.h"
#include "pruliapi/api_test_util.h"

namespace {

using pruliapi_testing::ApiTest;

// Exercises the cache-backed calls of the public API: timed textures and strings, image bitmaps,
// format versions and files meant for a peer. The fixture gives the engine a cache of its own, and
// tests look into it with find_cache_file to see whether a call kept or dropped an entry. Refused
// calls return 22 and in most cases are matched with their log line as well.
class CacheApiTest : public ApiTest {
 protected:
  // The base set-up comes first because the cache is created for, and attached to, the engine
  // context it provides.
  void SetUp() override {
    ApiTest::SetUp();
    glueSetCacheContext(ctx, create_cache(ctx));
    cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  }
  // Runs in the reverse order. The context's pointer is cleared after the delete so that the base
  // tear-down does not find a freed cache.
  void TearDown() override {
    delete_cache(cache);
    glueSetCacheContext(ctx, nullptr);
    ApiTest::TearDown();
  }
  cachecontext* cache = nullptr;
};

constexpr uint32_t kFourBytes = 0x208888;  // 4 bytes per texel

TEST_F(CacheApiTest, TimedTexturesAreCheckedBeforeTheyAreKept) {
  Face("<svg id='top'/>");
  // Two rows of 100 texels at 4 bytes each, 800 bytes, which is what the accepted rows declare.
  std::vector<uint8_t> texels(400 * 2);
  struct Case {
    const char* what;
    uint32_t start, finish;
    int32_t width, height, stride, size;
    const char* log;  // null: taken
  };
  // Each refused row breaks one rule. A stride of 399 is below 100 * 4 = 400, while its size 798
  // still equals 399 * 2, so only the stride is at fault; 799 then misses 400 * 2. Finish 0 stands
  // for no finish, yet a start of 0xFFFFFFFF is still refused, and 0xFFFFFFFE is accepted.
  const Case cases[] = {
      {"stride below a row", 0, 10, 100, 2, 399, 798, "Texture size is incorrect"},
      {"size unlike the rows", 0, 10, 100, 2, 400, 799, "Texture size is incorrect"},
      {"start after finish", 20, 10, 100, 2, 400, 800, "Start time is greater than finish time"},
      {"start at the end of time", 0xFFFFFFFFu, 0, 100, 2, 400, 800,
       "Start time is greater than finish time"},
      {"no width", 0, 10, 0, 2, 400, 800, "Invalid texture"},
      {"finish 0: no finish", 0xFFFFFFFEu, 0, 100, 2, 400, 800, nullptr},
      {"a window of time", 5, 10, 100, 2, 400, 800, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.log().Clear();
    // c is a reference into the array, so the pointer difference is the row's index. Each row gets
    // its own href and cannot find an entry of another row.
    const std::string href = std::string("faces/t") + std::to_string(&c - cases) + ".timed";
    const int result = pruliLoadTimedTexture(view, href.c_str(), c.start, c.finish, kFourBytes,
                                             c.width, c.height, c.stride, c.size, texels.data());
    if (c.log != nullptr) {
      EXPECT_EQ(result, 22);
      EXPECT_TRUE(Logged(c.log)) << Lines();
      // A refused texture must leave nothing behind under its name.
      EXPECT_EQ(find_cache_file(cache, href.c_str()), nullptr);
    } else {
      EXPECT_EQ(result, 0) << Lines();
      EXPECT_NE(find_cache_file(cache, href.c_str()), nullptr);
      // Released by name.
      EXPECT_EQ(pruliReleaseResource(view, href.c_str()), 0);
      EXPECT_EQ(find_cache_file(cache, href.c_str()), nullptr);
    }
  }
}

TEST_F(CacheApiTest, TimedStringsAreKeptForTheirHref) {
  Face("<svg id='top'/>");
  const cache_timed_string strings[] = {{"morning", 0, 99}, {"evening", 100, 199}};
  // Zeroed after Face, so that the count checked below comes from loading the strings alone.
  host.redisplays = 0;
  EXPECT_EQ(pruliLoadTimedStrings(view, "faces/greeting.timed", strings, 2), 0) << Lines();
  EXPECT_NE(find_cache_file(cache, "faces/greeting.timed"), nullptr);
  EXPECT_GT(host.redisplays, 0);
  host.log().Clear();
  EXPECT_EQ(pruliLoadTimedStrings(view, "faces/none.timed", strings, 0), 22);
  EXPECT_TRUE(Logged("Failed to load timed strings")) << Lines();
  EXPECT_EQ(pruliLoadTimedStrings(view, "", strings, 2), 22);
}

// Bitmap arguments are checked before the graphics layer is asked.
TEST_F(CacheApiTest, ImageBitmapArguments) {
  Face("<svg id='top'/>");
  // A non-null marker that is never dereferenced; it shows that the failed load sets the caller's
  // pointer to null.
  GraphicsImageBitmap* bitmap = reinterpret_cast<GraphicsImageBitmap*>(1);
  EXPECT_EQ(pruliLoadImageBitmap(view, "", &bitmap), 22);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(pruliLoadImageBitmap(view, "hand.png", nullptr), 22);
  EXPECT_EQ(pruliDeleteImageBitmap(view, nullptr), 22);
  EXPECT_TRUE(Logged("Bitmap must not be null"));
  int32_t width = 0, height = 0;
  EXPECT_EQ(pruliGetImageBitmapSize(view, nullptr, &width, &height), 22);
}

TEST_F(CacheApiTest, FormatVersions) {
  int32_t version = 0, major = -1, minor = -1;
  // The version calls work without a view, so they can be made before any engine exists. Only the
  // output pointers are required.
  EXPECT_EQ(pruliGetCacheFileVersion(nullptr, &version), 0);
  EXPECT_EQ(version, 0x00010068);
  EXPECT_EQ(pruliGetOffloadVersion(nullptr, &version), 0);
  EXPECT_EQ(version, 0x00150014);
  EXPECT_EQ(pruliGetXmlVersion(nullptr, &major, &minor), 0);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  host.log().Clear();
  EXPECT_EQ(pruliGetCacheFileVersion(nullptr, nullptr), 22);
  // Both outputs are needed; one null pointer is enough to refuse the call.
  EXPECT_EQ(pruliGetXmlVersion(nullptr, &major, nullptr), 22);
}

TEST_F(CacheApiTest, AnEngineWithoutAPeerLinkIsNotConnected) {
  Face("<svg id='top'/>");
  // The face's own file is in the file system: it is loaded and kept, and
  // the missing link is reported, not failed.
  host.log().Clear();
  // The file is looked for before the link matters, so the result is 2 and not a link error.
  EXPECT_EQ(pruliLoadFile(view, 0, "absent-peer.svg"), 2) << "no such file";
  // A reset needs no file. With the link down it still returns 0, and only the log tells.
  EXPECT_EQ(pruliResetCacheFile(view, 2, "absent-peer.svg"), 0);
  EXPECT_TRUE(Logged("Pipe is not connected.")) << Lines();
  EXPECT_EQ(pruliResetCacheFile(view, 0, nullptr), 22);
}

}  // namespace
