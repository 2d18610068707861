// The duration tracker is read once, when the debug central is built during
// static initialisation: this program sets the property before (its own
// initialisers run first, and the test checks that they did).

#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "bluetooth_hal/legacy/common/debug_central.h"

namespace android::hardware::bluetooth::V1_1::btlinux::debug {
namespace {

const bool tracker_on = [] {
  android::base::SetPropertyForTesting("persist.vendor.bluetooth.enable_duration_tracker", "true");
  return DebugCentral::Get().IsDurationTrackerEnabled();
}();

std::string DumpText() {
  const int fd = memfd_create("dump", 0);
  DebugCentral::Get().Dump(fd);
  lseek(fd, 0, SEEK_SET);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0)
    text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

TEST(DebugAnchorTest, EntryAndExitRecords) {
  ASSERT_TRUE(tracker_on);
  {
    DebugAnchor anchor(static_cast<AnchorType>(38), "btbcm_reset");
    DebugCentral::Get().UpdateRecord(static_cast<AnchorType>(50), "inside");
  }
  { DebugAnchor unnamed(static_cast<AnchorType>(40), ""); }
  const std::string dump = DumpText();
  const size_t history = dump.find("Anchors' History\n");
  ASSERT_NE(history, std::string::npos);
  const size_t in = dump.find(": btbcm_reset [ IN]\n", history);
  const size_t inside = dump.find(": inside\n", history);
  const size_t out = dump.find(": btbcm_reset [OUT]\n", history);
  ASSERT_NE(in, std::string::npos);
  ASSERT_NE(out, std::string::npos);
  EXPECT_LT(in, inside);
  EXPECT_LT(inside, out);
  // Kind 38 then 39 in the last-appearance section, in ascending order.
  const size_t last_in = dump.find("Timestamp of btbcm_reset [ IN]: ");
  const size_t last_out = dump.find("Timestamp of btbcm_reset [OUT]: ");
  ASSERT_NE(last_in, std::string::npos);
  EXPECT_LT(last_in, last_out);
  EXPECT_LT(last_out, dump.find("Timestamp of inside: "));
  // An anchor without a name writes its entry only.
  EXPECT_NE(dump.find(":  [ IN]\n", history), std::string::npos);
  EXPECT_EQ(dump.find(":  [OUT]\n", history), std::string::npos);
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug
