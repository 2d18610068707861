// The checks of a nanoapp's info record, one refusal per row.

#include <functional>

#include "chre/loader/validate_app_info.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace {

using chre::chreNslNanoappInfo;

constexpr uint64_t kAppId = 0x0123456789ABCDEFull;
constexpr uint32_t kVersion = 3;
// Major version 1 in the top byte, 0x0C in the next.
constexpr uint32_t kApi = 0x010C0000;

// A record that passes every check, so a test that changes one field knows which check refuses it.
// Minor version 4 is the lowest at which minChreApiVersion is compared.
chreNslNanoappInfo ValidInfo() {
  chreNslNanoappInfo info{};
  info.magic = chre::kChreNslNanoappInfoMagic;
  info.structMinorVersion = 4;
  info.targetApiVersion = kApi;
  info.vendor = "Vek";
  info.name = "lifecycle";
  info.appId = kAppId;
  info.appVersion = kVersion;
  info.minChreApiVersion = kApi;
  return info;
}

TEST(ValidateAppInfoTest, AcceptsAMatchingRecord) {
  auto info = ValidInfo();
  EXPECT_TRUE(chre::validateAppInfo(kAppId, kVersion, kApi, &info));
  EXPECT_TRUE(chre::validateAppInfo(0, kVersion, kApi, &info));  // any app id
  // Exactly at the length limit; the refusal rows below use 33 characters.
  info.name = "12345678901234567890123456789012";                // 32 characters
  info.structMinorVersion = 3;
  info.minChreApiVersion = 0x02000000;  // not read before minor version 4
  EXPECT_TRUE(chre::validateAppInfo(kAppId, kVersion, kApi, &info));
}

// Each row damages a fresh valid record and names part of the log line it must cause. Matching the
// text matters because a bare false could come from a different check.
TEST(ValidateAppInfoTest, RefusesEachMismatchWithItsMessage) {
  struct Case {
    std::function<void(chreNslNanoappInfo&)> change;
    uint64_t expectedAppId;
    const char* log;
    // Last and with a default, so only the row that needs another version has to give it.
    uint32_t expectedApi = kApi;
  };
  // The major version row also expects 0x020C0000; with kApi the target version comparison would
  // refuse the record first, and the major check would never run.
  const Case cases[] = {
      {[](auto& i) { i.magic = 0x12345678; }, kAppId,
       "Invalid app info magic: got 0x12345678 expected 0x50e69977"},
      {[](auto& i) { i.appId = 0; }, 0, "Rejecting invalid app ID 0"},
      {[](auto& i) { i.appId = 7; }, kAppId, "Expected app ID (0x0123456789abcdef) doesn't match"},
      {[](auto& i) { i.appVersion = 4; }, kAppId, "Expected app version (0x3) doesn't match"},
      {[](auto& i) { i.targetApiVersion = 0x010B0000; }, kAppId,
       "Expected target API version (0x10c0000) doesn't match"},
      {[](auto& i) { i.targetApiVersion = 0x020C0000; }, kAppId, "different major API version (2)",
       0x020C0000},
      {[](auto& i) { i.name = "123456789012345678901234567890123"; }, kAppId,
       "App name is too long"},
      {[](auto& i) { i.vendor = "123456789012345678901234567890123"; }, kAppId,
       "App vendor is too long"},
      {[](auto& i) { i.minChreApiVersion = 0x010D0000; }, kAppId,
       "CHRE API version (0x10c0000) is lower than nanoapp required minimum API "
       "version(0x10d0000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    auto info = ValidInfo();
    c.change(info);
    // Made anew for each row, after the record is changed, so the text searched belongs to this
    // call alone.
    pw::log_host::ScopedCapture capture;
    EXPECT_FALSE(chre::validateAppInfo(c.expectedAppId, kVersion, c.expectedApi, &info));
    EXPECT_TRUE(capture.Contains(c.log)) << capture.Text();
  }
}

}  // namespace
