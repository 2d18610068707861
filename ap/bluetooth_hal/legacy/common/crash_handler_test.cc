/*
 * Checks the code texts and the way the process dies: which lines are logged, when, and inside
 * which entry point. Each death test runs its statement in a child process, so a crash claimed in
 * one does not block the next. The patterns are matched against what the child writes to stderr,
 * in order.
 */
#include "bluetooth_hal/legacy/common/crash_handler.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "bluetooth_hal/legacy/testing/crash_testing.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "pw_chrono_stl/time_source.h"

namespace android::hardware::bluetooth::V1_1::btlinux::debug {
namespace {

using ::android::hardware::bluetooth::testing::PrintStackOnAbort;

// 0x05 and 0xFE lie in gaps of the table and so check the fallback. The code is streamed as an int
// because a uint8_t would print as a character.
TEST(CrashCodeTextTest, Tables) {
  struct Case {
    uint8_t code;
    const char* text;
  } bqr[] = {
      {0x05, "Unknown BqrErrorCode Command"},
      {0x81, "Host HCI Command Timeout"},
      {0xB1, "DataLink connection not established"},
      {0xC6, "Vud Memoy Allocation Error"},
      {0xFF, "VEK error end"},
      {0xFE, "Unknown BqrErrorCode Command"},
  };
  for (const Case& c : bqr) {
    EXPECT_EQ(error_code_to_string(static_cast<BqrErrorCode>(c.code)), c.text) << int{c.code};
  }
  EXPECT_EQ(coredump_error_code_to_string(CoredumpReason::kHciTimeout),
            "Bluetooth HAL HCI Timeout!");
  EXPECT_EQ(coredump_error_code_to_string(CoredumpReason::kDebugInfo),
            "DEBUG_INFO command from the stack!");
  EXPECT_EQ(coredump_error_code_to_string(static_cast<CoredumpReason>(9)), "Unknown reason!");
}

// Codes appear in decimal: 0x10 as 16 and 0x81 as 129. The newline right after 16 shows that no
// extra part was added.
TEST(CrashHandlerDeathTest, LogFatalLines) {
  EXPECT_DEATH(LogFatal(static_cast<BqrErrorCode>(0x10), ""),
               "F/bt_hal_service: Bluetooth HAL crash with error code 0, vendor error code 16\n");
  EXPECT_DEATH(LogFatal(static_cast<BqrErrorCode>(0x81), "stuck"),
               "vendor error code 129, extra info: stuck\n");
}

// The delayed crash: the first line at once, the fatal line (the first
// request's text) only when the delay has passed, raised inside the entry
// point of the cause; a second request only logs.
TEST(CrashHandlerDeathTest, DelayedCrashEndsInsideItsEntryPoint) {
  EXPECT_DEATH(
      {
        PrintStackOnAbort();
        CrashHandler& handler = CrashHandler::GetHandler();
        handler.InitiateCrashDelay(CoredumpReason::kHciTimeout, "Bluetooth HAL HCI Timeout!",
                                   std::chrono::milliseconds(2000));
        ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
        handler.InitiateCrash(CoredumpReason::kSendTimeout, "second request");
        std::fprintf(stderr, "still alive at 0 ms\n");
        bluetooth_hal::testing::AdvanceMs(1999);
        std::fprintf(stderr, "still alive at 1999 ms\n");
        bluetooth_hal::testing::AdvanceMs(1);
        for (;;) pause();
      },
      "Initiating coredump crash, reason: Bluetooth HAL HCI Timeout!\n"
      ".*Duplicated coredump crash attempts with reason: second request\n"
      ".*still alive at 0 ms\n.*still alive at 1999 ms\n"
      ".*F/veder.crash_handler: Bluetooth HAL HCI Timeout!\n.*HciTimeout");
}

// The reason text is the same for both codes, so only the function name on the printed stack can
// tell them apart.
TEST(CrashHandlerDeathTest, EachCauseHasItsEntryPoint) {
  struct Case {
    BqrErrorCode code;
    const char* entry_point;
  } cases[] = {
      {BqrErrorCode::kDataLinkDisconnected, "DataLinkDisconnection"},
      {BqrErrorCode::kVekUartReadTimeout, "VekUartReadTimeout"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          PrintStackOnAbort();
          CrashHandler::GetHandler().InitiateCrash(c.code, "reason text");
          for (;;) pause();
        },
        std::string("Initiating BQR crash, reason: reason text\n.*F/veder.crash_handler: reason "
                    "text\n.*") +
            c.entry_point);
  }
  EXPECT_DEATH(
      {
        PrintStackOnAbort();
        CrashHandler::GetHandler().InitiateCrash(CoredumpReason::kCloseTimeout, "closing");
        for (;;) pause();
      },
      "F/veder.crash_handler: closing\n.*CloseTimeout");
}

// Both values take the default branch of their switch: 0xBF is printed as 191, and the given text
// appears only in the first log line, not in the fatal one.
TEST(CrashHandlerDeathTest, CodesWithoutEntryPoint) {
  EXPECT_DEATH(
      {
        CrashHandler::GetHandler().InitiateCrash(BqrErrorCode::kDataLinkErrorEnd, "end");
        for (;;) pause();
      },
      "F/veder.crash_handler: Unknown BQR error code: 191\n");
  EXPECT_DEATH(
      {
        CrashHandler::GetHandler().InitiateCrash(static_cast<CoredumpReason>(0), "debug");
        for (;;) pause();
      },
      "F/veder.crash_handler: Unknown coredump reason: 0\n");
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug
