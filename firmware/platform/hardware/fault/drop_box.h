#pragma once

// The drop box: where every fatal condition of the firmware ends. Its record
// lies at the start of the crash region (`.noinit`) and survives resets of
// the same image; the crash handler fills it, collects a snapshot and a core
// dump, and then prints an emergency crash record on the debug UART once a
// second until the MCU is reset. The next boot reports the record.

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "hardware/ambiq/apollo5/memory_map.h"
#include "hardware/fault/crash_thread.h"
#include "pw_cpu_exception/state.h"
#include "pw_metric/metric.h"
#include "pw_persistent_ram/persistent_buffer.h"
#include "pw_span/span.h"

namespace xrb {
class CrashTimeTty;
}

namespace vek::hardware::fault {

inline constexpr size_t kReasonSize = 180;
inline constexpr size_t kFirmwareVersionSize = 50;
inline constexpr size_t kBacktraceEntries = 60;
inline constexpr uint32_t kCrashInfoCompleteMarker = 0x31415926;
inline constexpr size_t kPersistentSnapshotSize = VEK_PERSISTENT_SNAPSHOT_CAPACITY;

// The record, little-endian, at the start of `.noinit`.
struct DropBoxRecord {
  uint8_t has_crash;  // 0
  uint8_t reserved0[3];
  uint32_t fault_source;                        // 4
  uint8_t from_exception;                       // 8
  uint8_t stage;                                // 9: CrashStage
  uint8_t snapshot_result;                      // 10: status code of the last collection
  uint8_t nested;                               // 11
  pw_cpu_exception_State state;                 // 12
  char reason[kReasonSize];                     // 124
  uint32_t boot_count;                          // 304
  char firmware_version[kFirmwareVersionSize];  // 308
  uint8_t reserved1[2];
  uint32_t backtrace[kBacktraceEntries];  // 360
  uint32_t complete_marker;               // 600
};
static_assert(offsetof(DropBoxRecord, fault_source) == 4);
static_assert(offsetof(DropBoxRecord, from_exception) == 8);
static_assert(offsetof(DropBoxRecord, nested) == 11);
static_assert(offsetof(DropBoxRecord, state) == 12);
static_assert(offsetof(DropBoxRecord, reason) == 124);
static_assert(offsetof(DropBoxRecord, boot_count) == 304);
static_assert(offsetof(DropBoxRecord, firmware_version) == 308);
static_assert(offsetof(DropBoxRecord, backtrace) == 360);
static_assert(offsetof(DropBoxRecord, complete_marker) == 600);

// How far the crash handling got (the record's stage byte).
enum class CrashStage : uint8_t {
  kNone = 0,
  kHandlerEntered = 1,
  kCrashTimeTtyReady = 2,
  kApWokenUp = 3,
  kCrashRecordStarted = 5,
  kReasonRecorded = 6,
  kCrashInfoComplete = 7,
  kSnapshotCollected = 8,
  kCoredumpDone = 9,
  kExplicitCrashRequested = 12,
  kCrashModeEntered = 13,
  kSnapshotMetadata = 14,
  kSnapshotCpuState = 15,
  kSnapshotMainStackThread = 16,
  kSnapshotThreads = 17,
  kSnapshotLogs = 18,
  kSnapshotMetrics = 19,
  kSnapshotStatVariables = 20,
  kSnapshotTrace = 21,
};

// Snapshot result preset at boot, and while a crash is being handled.
inline constexpr uint8_t kSnapshotResultAtBoot = 5;
inline constexpr uint8_t kSnapshotResultCollecting = 10;

// Index = fault source; larger values are "CUSTOM".
inline constexpr const char* kFaultSourceNames[] = {"MANUAL", "HARD FAULT", "WDT",      "MPU",
                                                    "USAGE",  "SECURE",     "NMI(WDT)", "BUS"};
const char* FaultSourceName(uint32_t fault_source);
// The fault source of an exception number (ICSR VECTACTIVE).
uint32_t FaultSourceFromException(uint32_t exception);

using PersistentSnapshot = pw::persistent_ram::PersistentBuffer<kPersistentSnapshotSize>;

class DropBox {
 public:
  static DropBox& Instance();

  // At every boot: draws the boot UUID, counts the boot, reports a recorded
  // crash and clears the record for the next one.
  void Init();
  // Logs the recorded crash.
  void Dump();

  // An explicit crash; never returns.
  [[noreturn]] void Crash(const char* reason);
  // The crash path proper; never returns.
  [[noreturn]] void HandleExceptionAndDie(const pw_cpu_exception_State& state, const char* reason);
  // The endless emergency loop; never returns.
  [[noreturn]] void EmergencyDumpAndDie(xrb::CrashTimeTty& tty);

  DropBoxRecord& record();
  PersistentSnapshot& persistent_snapshot();
  const std::optional<std::array<std::byte, 16>>& boot_uuid() const { return boot_uuid_; }
  uint32_t crash_count() const { return crash_count_.load(); }

  // Prints one emergency crash record on `tty` (written piece by piece).
  void PrintEmergencyRecord(xrb::CrashTimeTty& tty);

  // Back to power-on state of the RAM part (tests).
  void ResetForTest();

 private:
  DropBox() : boot_count_metric_("boot_count", 0u) {}

  std::atomic<uint32_t> crash_count_{0};
  const char* assert_msg_ = nullptr;
  std::optional<std::array<std::byte, 16>> boot_uuid_;
  xrb::CrashTimeTty* emergency_tty_ = nullptr;
  pw::metric::TypedMetric<uint32_t> boot_count_metric_;
  bool metric_listed_ = false;
};

}  // namespace vek::hardware::fault

namespace vek::crash {

// Wakes the PSRAM interface and turns the MPU off so the handler reaches
// all memory.
void EnterCrashMode();
// Locks interrupts out and pets the watchdog forever: the MCU stops serving
// its links, so the application processor's watchdog of the MCU fires.
[[noreturn]] void TriggerApWatchdog();
// Writes the core dump unless the crash is an NMI or a hard fault (which
// could lock the MCU up) or the PSRAM is not enabled.
void CrashTimeCoredump(const pw_cpu_exception_State& state);

// The pw_assert failure handler of the firmware: DropBox::Crash.
[[noreturn]] void HandleAssertFailure(const char* message, const char* file, int line);

#if !defined(VEK_MCU)
// Host: the emergency loop stops after `records` crash records and calls
// `end` (default: exit the process with kHostCrashExitCode).
inline constexpr int kHostCrashExitCode = 86;
void SetHostEmergencyLoopEnd(int records, void (*end)());
#endif

}  // namespace vek::crash

namespace vek::crash::dropbox::internal {
// Formats the crash text into 180 bytes and enters the crash path.
[[noreturn]] void HandleExceptionString(const pw_cpu_exception_State& state, const char* format,
                                        va_list args);
}  // namespace vek::crash::dropbox::internal
