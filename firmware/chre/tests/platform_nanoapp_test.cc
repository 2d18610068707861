// This board's nanoapp records: built-in info records, identity queries,
// binaries from the host, and cache maintenance after code is placed.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chre/core/nanoapp.h"
#include "chre/target_platform/cache.h"
#include "chre/target_platform/static_nanoapp.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "cmsis_core.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace {

using chre_test::Runtime;
using chre_test::TestNanoapp;
using pw::log_host::ScopedCapture;

// Loads nanoapp records in two ways, from an info record in memory and from fragments of a host
// binary, and checks what each record then reports. An info record is loaded by a single call; a
// host binary is reserved, copied until the reserved size is reached, and then started, which
// fails here. The cache test stands apart and works on plain addresses.
class PlatformNanoappTest : public ::testing::Test {
 protected:
  Runtime runtime_;  // clocks and heaps for the records
};

TEST_F(PlatformNanoappTest, AClassBasedNanoappCarriesTheBoardsInfoRecord) {
  TestNanoapp app("ClassBased", 0x1234, {}, {});
  const chre::chreNslNanoappInfo& info = app.info();
  EXPECT_EQ(info.magic, 0x50E69977u);
  EXPECT_EQ(info.structMinorVersion, 4);
  EXPECT_STREQ(info.vendor, "Norvale");
  EXPECT_EQ(info.targetApiVersion, 0x010C0000u);
  EXPECT_EQ(info.minChreApiVersion, 0x010C0000u);
  EXPECT_EQ(info.priority, 0);

  chre::UniquePtr<chre::Nanoapp> nanoapp = vek::chre::Load(app);
  ASSERT_FALSE(nanoapp.isNull());
  EXPECT_TRUE(nanoapp->isLoaded());
  EXPECT_EQ(nanoapp->getAppId(), 0x1234u);
  EXPECT_STREQ(nanoapp->getAppName(), "ClassBased");
  EXPECT_FALSE(nanoapp->isSystemNanoapp());
  EXPECT_TRUE(nanoapp->supportsAppPermissions());
  uint32_t length = 0;
  EXPECT_STREQ(nanoapp->getAppVersionString(&length), "<undefined>");
  // The fallback text reports 12, one more than its 11 characters, while a version that is found
  // reports its characters alone, such as 5 for 1.2.3.
  EXPECT_EQ(length, 12u);
}

TEST_F(PlatformNanoappTest, VersionStringIsTheTextAfterTheFirstAt) {
  struct Case {
    const char* unstable_id;
    const char* version;
    uint32_t length;
  } cases[] = {
      {"nanoapp@1.2.3", "1.2.3", 5},     {"a@b@c", "b@c", 3},
      {"ends with@", "<undefined>", 12}, {"no marker", "<undefined>", 12},
      {nullptr, "<undefined>", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unstable_id ? c.unstable_id : "(none)");
    TestNanoapp app("app", 1);
    // A copy, so that each case changes only the version text. It is declared before the nanoapp
    // and therefore outlives it.
    chre::chreNslNanoappInfo info = app.info();
    info.appVersionString = c.unstable_id;
    chre::Nanoapp nanoapp;
    nanoapp.loadStatic(&info);
    uint32_t length = 0;
    EXPECT_STREQ(nanoapp.getAppVersionString(&length), c.version);
    EXPECT_EQ(length, c.length);
  }
}

TEST_F(PlatformNanoappTest, PermissionsAndTheSystemFlagComeFromTheRecord) {
  TestNanoapp app("app", 1);
  chre::chreNslNanoappInfo info = app.info();
  info.appPermissions = 0x5;
  info.flags = chre::kChreNslNanoappInfoFlagSystem;
  // Permissions count from minor version 3 on. The mask 0x5 contains 0x4 but not 0x2, so version 3
  // refuses the use 0x2, while version 2 reports a mask of 0 and permits both.
  for (uint8_t minor : {2, 3}) {
    SCOPED_TRACE(minor);
    info.structMinorVersion = minor;
    chre::Nanoapp nanoapp;
    nanoapp.loadStatic(&info);
    EXPECT_TRUE(nanoapp.isSystemNanoapp());
    EXPECT_EQ(nanoapp.supportsAppPermissions(), minor > 2);
    EXPECT_EQ(nanoapp.getAppPermissions(), minor > 2 ? 0x5u : 0u);
    // Without permission support every use is permitted.
    EXPECT_EQ(nanoapp.permitPermissionUse(0x2), minor == 2);
    EXPECT_TRUE(nanoapp.permitPermissionUse(0x4));
  }
}

TEST_F(PlatformNanoappTest, HostBinariesAreBufferedAndRefusedWithoutAuthentication) {
  const std::vector<uint8_t> binary(64, 0xA5);
  ScopedCapture logs;
  {
    chre::Nanoapp unsigned_app;
    EXPECT_FALSE(unsigned_app.reserveBuffer(0x77, 1, /*appFlags=*/0, 64, 0x010C0000));
    EXPECT_TRUE(logs.Contains("Unable to load unsigned nanoapps"));
  }
  chre::Nanoapp nanoapp;
  ASSERT_TRUE(nanoapp.reserveBuffer(0x77, 3, /*appFlags=*/1, 64, 0x010C0000));
  EXPECT_EQ(nanoapp.getAppId(), 0x77u);
  EXPECT_EQ(nanoapp.getAppVersion(), 3u);
  EXPECT_STREQ(nanoapp.getAppName(), "Unknown");
  ASSERT_TRUE(nanoapp.copyNanoappFragment(binary.data(), 40));
  // One byte too many is refused and nothing is copied.
  EXPECT_FALSE(nanoapp.copyNanoappFragment(binary.data(), 25));
  EXPECT_TRUE(logs.Contains("Overflow: cannot load 25 bytes to 40/64 nanoapp binary buffer"));
  EXPECT_FALSE(nanoapp.isLoaded());
  // 40 + 24 = 64 is exactly the reserved size. Had the refused 25 bytes been counted, this
  // fragment would not fit.
  ASSERT_TRUE(nanoapp.copyNanoappFragment(binary.data(), 24));
  EXPECT_TRUE(nanoapp.isLoaded());

  // No binary authenticates on this board: it is not started.
  EXPECT_FALSE(nanoapp.start());
  EXPECT_TRUE(logs.Contains("Unable to authenticate 0x77 not loading")) << logs.Text();
  EXPECT_TRUE(logs.Contains("Failed to open nanoapp"));
  // The failed start also takes back the loaded state that the last fragment had set.
  EXPECT_FALSE(nanoapp.isLoaded());
}

// The writes start at the given address, unaligned or not, and go up in steps of 0x20, one for
// each line touched. From 0x1010, 0x30 bytes end at 0x103F, so 0x1010 and 0x1030 reach both lines;
// one byte more ends at 0x1040 and needs a third write at 0x1050. A size of zero or below writes
// nothing.
TEST_F(PlatformNanoappTest, CacheCleaningCoversEveryLineTheRangeTouches) {
  struct Case {
    uint32_t address;
    int32_t size;
    std::vector<uint32_t> writes;
  } cases[] = {
      {0x1010, 0x30, {0x1010, 0x1030}},
      {0x1010, 0x31, {0x1010, 0x1030, 0x1050}},
      {0x1000, 0x20, {0x1000}},
      {0x1010, 0, {}},
      {0x1010, -4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint32_t> writes;
    vek::chre::platform::ForEachDataCacheLine(c.address, c.size,
                                              [&](uint32_t line) { writes.push_back(line); });
    EXPECT_EQ(writes, c.writes);
  }
  // Cleared first, so that the value read below must come from this call. The register shows just
  // the last address written, which is 0x1050 for this range.
  SCB->DCCMVAC = 0;
  chre::wipeSystemCaches(0x1010, 0x31);
  EXPECT_EQ(SCB->DCCMVAC, 0x1050u);
}

TEST_F(PlatformNanoappTest, LoadingALoadedRecordIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestNanoapp app("app", 1);
  chre::Nanoapp nanoapp;
  nanoapp.loadStatic(app);
  // The fatal call runs in a child process, so the record here stays loaded for the second check.
  EXPECT_DEATH(nanoapp.loadStatic(app), "Check failed: !isLoaded\\(\\)");
  EXPECT_DEATH(nanoapp.reserveBuffer(1, 1, 1, 8, 0), "Check failed: !isLoaded\\(\\)");
}

}  // namespace
