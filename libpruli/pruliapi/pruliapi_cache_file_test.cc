// Cache files pushed to, and discarded in, the peer engine through the
// public API over the engine's own offload link: what one engine sends the
// other receives into its cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "event/event_context.h"
#include "glue/glue.h"
#include "offload/lopower_fsm.h"
#include "offload/offload_fsm.h"
#include "offload/offload_message.h"
#include "offload/testing/offload_test_host.h"
#include "pathroot/pathroot.h"
#include "pruliapi/pruliapi.h"

namespace {

namespace fs = std::filesystem;
using pruli::offload_testing::OffloadTestHost;
using pruli::offload_testing::SentMessage;

class CacheFileApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("pruliapi_cache_file_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root / "faces");
    old_cwd = fs::current_path();
    fs::current_path(root);
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root.string());
    hipower = host.NewEngine();
    lopower = host.NewEngine(true);
    // The peer shows a face: its machine takes pushed files in this state.
    ASSERT_EQ(offload_fsm_set_state(offload_get_context(lopower), LOPOWER_STATE_READY_TO_RENDER),
              0);
    view = static_cast<svgml*>(glueGetSVGML(hipower));
    ASSERT_NE(view, nullptr);
    // The calls run as the event loop runs them: inside event processing,
    // under the engine's lock.
    static_cast<event_context*>(glueGetEventContext(hipower))->flags |= kEventInEvent;
    ASSERT_EQ(glueLockMultithreadingMutex(hipower), 0);
  }
  void TearDown() override {
    static_cast<event_context*>(glueGetEventContext(hipower))->flags &= ~kEventInEvent;
    glueUnlockMultithreadingMutex(hipower);
    scoped.reset();
    fs::current_path(old_cwd);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root / name, std::ios::binary) << content;
  }
  bool CachedIn(gluecontext* ctx, const char* path) {
    return find_cache_file(host.Cache(ctx), path) != nullptr;
  }
  std::vector<int> SentTypes() const {
    std::vector<int> types;
    for (const SentMessage& m : host.sent) types.push_back(m.type());
    return types;
  }
  // Hands every message sent so far to the low-power engine, as the carrier
  // does.
  void ForwardAll() {
    for (const SentMessage& m : host.sent) {
      std::vector<uint8_t> header = m.header;
      tivro_put32(header.data() + kTivroSessionAt, 0);
      EXPECT_GE(host.Deliver(lopower, header, m.payload), 0) << m.type();
    }
    host.sent.clear();
  }

  fs::path root, old_cwd;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
  OffloadTestHost host;
  gluecontext* hipower = nullptr;
  gluecontext* lopower = nullptr;
  svgml* view = nullptr;
};

const std::vector<int> kOnePush = {TIVRO_ASSET_PUSH, TIVRO_CACHE_HEADER, TIVRO_CACHE_BUFFER};

TEST_F(CacheFileApiTest, FlagsZeroSendsTheFileAndKeepsIt) {
  Write("faces/sky.bin", "blue sky");
  ASSERT_EQ(pruliLoadFile(view, 0, "faces/sky.bin"), 0);
  EXPECT_EQ(SentTypes(), kOnePush);
  EXPECT_TRUE(CachedIn(hipower, "faces/sky.bin"));
  ForwardAll();
  cachefile* received = find_cache_file(host.Cache(lopower), "faces/sky.bin");
  ASSERT_NE(received, nullptr) << "the peer's cache holds it";
  ASSERT_EQ(get_cache_length(received), 8);
  EXPECT_EQ(std::string(static_cast<const char*>(get_cache_buffer(received)), 8), "blue sky");
}

TEST_F(CacheFileApiTest, TheFlagsChooseThePeerAndTheLocalCopy) {
  Write("faces/a.bin", "a");
  // Sent only: the local copy goes again.
  ASSERT_EQ(pruliLoadFile(view, 2, "faces/a.bin"), 0);
  EXPECT_EQ(SentTypes(), kOnePush);
  EXPECT_FALSE(CachedIn(hipower, "faces/a.bin"));
  ForwardAll();
  EXPECT_TRUE(CachedIn(lopower, "faces/a.bin"));
  // Kept only: nothing goes to the peer.
  ASSERT_EQ(pruliLoadFile(view, 1, "faces/a.bin"), 0);
  EXPECT_TRUE(host.sent.empty());
  EXPECT_TRUE(CachedIn(hipower, "faces/a.bin"));
  // Reset with flags 0 discards the peer's copy too.
  ASSERT_EQ(pruliResetCacheFile(view, 0, "faces/a.bin"), 0);
  EXPECT_EQ(SentTypes(), std::vector<int>{TIVRO_ASSET_DISCARD});
  ForwardAll();
  EXPECT_FALSE(CachedIn(lopower, "faces/a.bin"));
}

TEST_F(CacheFileApiTest, AManifestPushesEveryFileItLists) {
  Write("faces/one.bin", "1");
  Write("faces/two.bin", "22");
  Write("faces/set.manifest",
        "<manifest>\n<file href='faces/one.bin'/>\n<file href='faces/two.bin'/>\n</manifest>\n");
  ASSERT_EQ(pruliLoadFile(view, 0, "faces/set.manifest"), 0);
  ASSERT_EQ(host.sent.size(), 6u);
  ForwardAll();
  EXPECT_TRUE(CachedIn(lopower, "faces/one.bin"));
  EXPECT_TRUE(CachedIn(lopower, "faces/two.bin"));
  EXPECT_FALSE(CachedIn(lopower, "faces/set.manifest"));
}

TEST_F(CacheFileApiTest, ALinkThatIsDownIsReportedAndNotAFailure) {
  Write("faces/a.bin", "a");
  host.override_send = true;
  host.send_result = 32;
  EXPECT_EQ(pruliLoadFile(view, 0, "faces/a.bin"), 0);
  EXPECT_TRUE(host.Logged("Pipe is not connected.")) << "reported";
  EXPECT_FALSE(host.Logged("Cannot send file"));
  EXPECT_TRUE(CachedIn(hipower, "faces/a.bin")) << "kept locally";
  EXPECT_EQ(pruliResetCacheFile(view, 2, "faces/a.bin"), 0);
  // Any other refusal of the link is the call's failure.
  host.send_result = 5;
  EXPECT_EQ(pruliLoadFile(view, 2, "faces/a.bin"), 22);
  EXPECT_TRUE(host.Logged("Cannot send file"));
  EXPECT_FALSE(CachedIn(hipower, "faces/a.bin"));
}

TEST_F(CacheFileApiTest, PathsAndFilesThatAreNotThere) {
  EXPECT_EQ(pruliLoadFile(view, 0, ""), 22);
  EXPECT_EQ(pruliLoadFile(view, 0, nullptr), 22);
  EXPECT_EQ(pruliResetCacheFile(view, 0, ""), 22);
  EXPECT_TRUE(host.Logged("path not valid"));
  EXPECT_EQ(pruliLoadFile(nullptr, 0, "faces/a.bin"), 22);
  EXPECT_EQ(pruliLoadFile(view, 0, "faces/absent.bin"), 2);
  EXPECT_TRUE(host.Logged("File not found"));
  EXPECT_TRUE(host.sent.empty());
  // Resetting a file the cache does not hold only tells the peer.
  EXPECT_EQ(pruliResetCacheFile(view, 0, "faces/absent.bin"), 0);
  EXPECT_EQ(SentTypes(), std::vector<int>{TIVRO_ASSET_DISCARD});
}

}  // namespace
