/*
 * Checks the log mask, the bounded copy and the error names. The mask and the property behind it
 * are global to the process, so tests that change the property put it back to empty, and the copy
 * test sets the mask itself and clears it.
 */
#include "ovtest/VTCommon.h"

#include <android-base/properties.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstring>

namespace ovtest {
namespace {

constexpr char kLevelProperty[] = "vendor.ovtest.log.msg";

// Relies on the mask still having its initial 0, so no earlier test in the process may leave it
// set. The same failing copy is silent first and logs exactly one error once the level is read.
TEST(VTLogLevel, NothingIsPrintedBeforeTheHostReadsTheLevel) {
  vek::android_log::ScopedCapture capture;
  EXPECT_EQ(gVTLogLevel, 0u);
  EXPECT_EQ(memcpy_s(nullptr, 4, "abc", 4), 0u);
  EXPECT_TRUE(capture.Entries().empty());

  vtUpdateLogLevel();
  EXPECT_EQ(memcpy_s(nullptr, 4, "abc", 4), 0u);
  ASSERT_EQ(capture.Texts("OvTest:VTWork").size(), 1u);
  EXPECT_EQ(capture.Entries()[0].priority, ANDROID_LOG_ERROR);
}

TEST(VTLogLevel, PropertyIsReadAsHexadecimalMask) {
  struct Case {
    const char* value;
    uint32_t level;
  };
  // "8z" stops at the first character that is no digit and keeps 8, while "zz" has no digits and
  // gives 0.
  const Case cases[] = {
      {"", 7},  // unset
      {"1f", 0x1f}, {"10", 0x10}, {"  0x1F", 0x1f}, {"8z", 8}, {"zz", 0}, {"0x", 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(android::base::SetPropertyForTesting(kLevelProperty, c.value));
    vtUpdateLogLevel();
    EXPECT_EQ(gVTLogLevel, c.level) << "value '" << c.value << "'";
  }
  android::base::SetPropertyForTesting(kLevelProperty, "");
}

// Mask 0x10 lacks the error bit, so the failed copy logs nothing.
TEST(VTLogLevel, LifecycleTraceAloneHidesErrors) {
  vek::android_log::ScopedCapture capture;
  android::base::SetPropertyForTesting(kLevelProperty, "10");
  vtUpdateLogLevel();
  memcpy_s(nullptr, 1, "a", 1);
  EXPECT_TRUE(capture.Entries().empty());
  android::base::SetPropertyForTesting(kLevelProperty, "");
}

TEST(VTMemcpy, CopiesOnlyWhatTheDestinationHolds) {
  vek::android_log::ScopedCapture capture;
  gVTLogLevel = VT_LOG_ERROR;
  const char source[] = "abcdefgh";
  char dst[8];

  std::memset(dst, 'x', sizeof(dst));
  EXPECT_EQ(memcpy_s(dst, 8, source, 8), 8u);
  EXPECT_EQ(std::memcmp(dst, source, 8), 0);

  // The first copy overwrote the buffer; filling it again lets the 'x' check show that a refused
  // copy writes no byte at all.
  std::memset(dst, 'x', sizeof(dst));
  EXPECT_EQ(memcpy_s(dst, 7, source, 8), 0u);
  EXPECT_EQ(dst[0], 'x');
  EXPECT_TRUE(capture.Contains("memcpy_s: dst-size (7 bytes) is shorter than copy-size (8 bytes)"));

  EXPECT_EQ(memcpy_s(dst, 8, nullptr, 8), 0u);
  EXPECT_TRUE(capture.Contains("memcpy_s: invalid src addr"));
  EXPECT_EQ(memcpy_s(nullptr, 8, source, 8), 0u);
  EXPECT_TRUE(capture.Contains("memcpy_s: invalid dst addr"));
  gVTLogLevel = 0;
}

// 4096 lies below the named codes checked here. For 4108 the name alone cannot tell a table entry
// from the default, as both read the same.
TEST(VTErrorName, CodesOutsideTheTableAreUnknown) {
  EXPECT_STREQ(vtErrorName(4096), "UNKNOWN_ERROR");
  EXPECT_STREQ(vtErrorName(4098), "NODE_NOT_FOUND");
  EXPECT_STREQ(vtErrorName(4099), "GRAPH_BUILD_FAIL");
  EXPECT_STREQ(vtErrorName(4107), "NODE_FAIL_FATAL");
  EXPECT_STREQ(vtErrorName(4108), "UNKNOWN_ERROR");
}

}  // namespace
}  // namespace ovtest
